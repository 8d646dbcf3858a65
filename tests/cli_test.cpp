// Drives the built vxpng executable as a user would: its standard output
// bytes, its exit status and the files it leaves.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <string>
#include <vector>

#include "records/record_table.h"
#include "support/annotated_file.h"
#include "support/posix_compat.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace {

// Printed before the input is examined, so even a rejected file's output starts with it; the run
// without an argument prints no banner.
const std::string kVersionBanner = "Vexlor png version: 1.0.0.0\n";
const std::string kResultsBanner =
    "************************* VXPNG Parsing Results *************************\n";
// Printed last, and only by a run that succeeds: the tests with a failing output expect their text
// to end without it or search for its absence.
const std::string kCompletedBanner =
    "************************* VXPNG Parsing completed **********************\n";

// The missing-record lines of an image without records, in request order,
// from the record tables (formatter_test pins each line's text).
std::string AllMissingLines() {
  std::string lines;
  // Groups in table order, then records in group order, which is the order in which the tool is
  // expected to ask for them. Each line ends in the code -2.
  for (const vxtools::GroupLayout& group : vxtools::kGroups)
    for (size_t i = 0; i < group.record_count; ++i)
      lines += std::string(group.records[i]->missing_text) + "-2\n";
  return lines;
}
const std::string kAllMissingLines = AllMissingLines();

// The document of an image without records, built line by line over the
// record tables' groups.
std::string EmptyDocument() {
  std::string text = "{\n\t\"VXPNG\" : \n\t[\n";
  for (size_t g = 0; g < vxtools::kGroupCount; ++g) {
    const vxtools::GroupLayout& group = vxtools::kGroups[g];
    text += "\t\t{\n";
    // A comma follows each member but the last of its group, and the closing brace below follows
    // the same rule for groups, so the text stays valid JSON. With three records the commas come
    // after members 0 and 1.
    for (size_t m = 0; m < group.record_count; ++m)
      text += std::string("\t\t\t\"") + group.records[m]->key + "\" : \"\"" +
              (m + 1 < group.record_count ? "," : "") + "\n";
    text += g + 1 < vxtools::kGroupCount ? "\t\t},\n" : "\t\t}\n";
  }
  // The document ends at the brace, without a newline. The JSON file must match that exactly,
  // while standard output adds one, which is why the tests append "\n" there.
  return text + "\t]\n}";
}

// The code appears twice on the line. Where the code ends the run, the exit status is its low
// eight bits: -13 gives 256 - 13 = 243, -16 gives 240 and -17 gives 239.
std::string Access(int code) {
  return "Access error: " + std::to_string(code) + ", " + std::to_string(code) + "\n";
}

// 16-bit grey, 7 by 5: its map takes 7 * 2 * 5 = 70 bytes, the raw file size that several tests
// below check.
TestPicture SmallPicture() { return PatternPicture(7, 5, 16, 0); }

TEST(Cli, NoArgumentPrintsOnlyTheRequest) {
  ToolRun run = RunVxpng({});
  EXPECT_EQ(run.out, "Please input the vxpng file!\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 253);
}

TEST(Cli, FilesThatAreNotAnnotatedAreRejected) {
  ScratchDir dir;
  WriteFileBytes(dir / "text.png", "not a png at all");
  // A file with the wrong content, a path that does not exist and a directory must all give the
  // same text and status, so the user is not told which of them it was.
  for (const std::string& path : {dir / "text.png", dir / "missing.png", dir.path()}) {
    SCOPED_TRACE(path);
    ToolRun run = RunVxpng({path});
    EXPECT_EQ(run.out, kVersionBanner + "Not Vexlor png file...\n" + Access(-16));
    EXPECT_EQ(run.exit_status, 240);
  }
  // Rejection must come before any output is opened: no .json or .raw file may appear beside the
  // inputs.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"text.png"});
}

TEST(Cli, LoadFailurePrintsTheLibraryCode) {
  ScratchDir dir;
  const std::string path = dir / "cut.png";
  WriteAnnotatedPng(path, SmallPicture(), {});
  std::string bytes = ReadFileBytes(path);
  // An IEND chunk takes 12 bytes (length, type, CRC, no data), so cutting 20 also removes the 8
  // bytes before it. The chunks at the front stay whole, so the file still passes as annotated and
  // fails only while loading.
  WriteFileBytes(path, bytes.substr(0, bytes.size() - 20));  // IEND and part of IDAT lost
  ToolRun run = RunVxpng({path});
  EXPECT_EQ(run.out,
            kVersionBanner + "Failed to load png file " + path + ", error -5\n" + Access(-17));
  EXPECT_EQ(run.exit_status, 239);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"cut.png"});
}

TEST(Cli, ImageWithoutRecordsGivesTheEmptyDocumentByteForByte) {
  ScratchDir dir;
  const std::string path = dir / "bare.png";
  TestPicture picture = SmallPicture();
  WriteAnnotatedPng(path, picture, {});
  // Arguments after the first must change nothing, neither the output nor the status.
  ToolRun run = RunVxpng({path, "ignored", "arguments"});
  const std::string doc = EmptyDocument();
  // The expected texts are built from the record tables, so a change to the tables would alter
  // them unnoticed. These fixed figures catch it. Of the 36 newlines, 4 belong to the outer frame,
  // and the other 32 are two for each group and one for each record.
  ASSERT_EQ(doc.size(), 439u);
  ASSERT_EQ(std::count(doc.begin(), doc.end(), '\n'), 36);
  ASSERT_EQ(kAllMissingLines.size(), 555u);
  EXPECT_EQ(run.out,
            kVersionBanner + kAllMissingLines + kResultsBanner + doc + "\n" + kCompletedBanner);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "bare.json"), doc);
  EXPECT_EQ(ReadFileBytes(dir / "bare.raw"), std::string(picture.map.begin(), picture.map.end()));
}

// The scripts take the empty document from vxpng_empty_document: it prints
// what vxpng writes for an image without records, and vxpng-annotate reads
// it back into a file without records.
TEST(Cli, EmptyDocumentPrinterGivesTheEmptyDocument) {
  ToolRun run = RunProgram(VXPNG_EMPTY_DOCUMENT, {});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, EmptyDocument());
  ScratchDir dir;
  WriteFileBytes(dir / "empty.json", run.out);
  // The input carries a full set of records on purpose: the empty document has to remove them,
  // which an input without records could not show.
  WriteAnnotatedPng(dir / "in.png", SmallPicture(), FullRecordSet());
  ToolRun annotate = RunAnnotate({dir / "in.png", dir / "empty.json", dir / "out.png"});
  ASSERT_EQ(annotate.exit_status, 0) << annotate.err;
  // Closes the loop: the annotated file is read by the tool again, and its JSON must equal the
  // printer's output byte for byte.
  ToolRun printed = RunVxpng({dir / "out.png"});
  EXPECT_EQ(printed.exit_status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out.json"), run.out);
}

TEST(Cli, RawFileHoldsTheDecodedSamples) {
  // Each row covers a different sample layout. In the 1-bit picture a row of 11 samples fills one
  // byte and 3 bits of a second, leaving 5 bits unused.
  const struct {
    uint32_t width, height;
    uint8_t depth, color, interlace;
  } formats[] = {
      {33, 9, 16, 0, 0},  // grey, little-endian samples
      {13, 7, 8, 2, 0},   // RGB
      {11, 5, 1, 0, 0},   // packed bits with unused bits at each row end
      {9, 9, 4, 3, 1},    // palette indices, interlaced
      {6, 4, 16, 6, 1},   // RGBA 16-bit, interlaced
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(testing::Message() << int(f.depth) << "-bit colour type " << int(f.color));
    ScratchDir dir;
    TestPicture picture = PatternPicture(f.width, f.height, f.depth, f.color, f.interlace);
    WriteAnnotatedPng(dir / "p.png", picture, FullRecordSet());
    ToolRun run = RunVxpng({dir / "p.png"});
    ASSERT_EQ(run.exit_status, 0) << run.out;
    // The file is compared with the picture's own map, so interlaced input must come out in plain
    // row order, with no header or padding added.
    EXPECT_EQ(ReadFileBytes(dir / "p.raw"), std::string(picture.map.begin(), picture.map.end()));
  }
}

TEST(Cli, OutputNamesFollowTheInputPath) {
  // The extension replaces everything from the last dot of the whole path, not of the file name
  // alone, and is appended if there is no dot. So "data.d/image" is cut to "data", and
  // "sub/../image" to "sub/.", which gives "sub/..json".
  const struct {
    const char* input;
    const char* json;
    const char* raw;
  } cases[] = {
      {"a/b.c.png", "a/b.c.json", "a/b.c.raw"},
      {"image.png", "image.json", "image.raw"},
      {"image", "image.json", "image.raw"},
      {"data/shot.PNG", "data/shot.json", "data/shot.raw"},
      {"data.d/image", "data.json", "data.raw"},
      {"dir/.hidden", "dir/.json", "dir/.raw"},
      {"./image", ".json", ".raw"},
      {"sub/../image", "sub/..json", "sub/..raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    // The directories must exist before the picture is written, and "sub/../image" resolves only
    // if "sub" is there, although the picture itself lands in the scratch directory.
    for (const char* sub : {"a", "data", "data.d", "dir", "sub"}) mkdir((dir / sub).c_str(), 0700);
    WriteAnnotatedPng(dir / c.input, SmallPicture(), {});
    // Runs inside the scratch directory so that the tool sees the relative path just as the table
    // spells it; an absolute path would put other text before the last dot.
    ToolRun run = RunVxpng({c.input}, dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(ReadFileBytes(dir / c.json), EmptyDocument());
    EXPECT_EQ(ReadFileBytes(dir / c.raw).size(), 7u * 2 * 5);
  }
}

TEST(Cli, AbsolutePathsKeepTheirDirectory) {
  ScratchDir dir;
  WriteAnnotatedPng(dir / "shot.PNG", SmallPicture(), {});
  ToolRun run = RunVxpng({dir / "shot.PNG"});
  ASSERT_EQ(run.exit_status, 0);
  // The extension is dropped whatever its case. Capitals sort before small letters, so the input
  // is listed first.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"shot.PNG", "shot.json", "shot.raw"}));
}

TEST(Cli, ParentDirectoryPathWritesIntoTheCurrentDirectory) {
  ScratchDir dir;
  mkdir((dir / "work").c_str(), 0700);
  WriteAnnotatedPng(dir / "image", SmallPicture(), {});
  ToolRun run = RunVxpng({"../image"}, dir / "work");
  ASSERT_EQ(run.exit_status, 0);
  // The last dot of "../image" is the second character, so "." remains and the name becomes
  // "..json". With no slash left in it, the file lands in the working directory and not beside the
  // input.
  EXPECT_EQ(ListDir(dir / "work"), (std::vector<std::string>{"..json", "..raw"}));
}

TEST(Cli, ExistingOutputFilesAreTruncatedAndRewritten) {
  ScratchDir dir;
  WriteAnnotatedPng(dir / "x.png", SmallPicture(), {});
  // Longer than the new contents (439 and 70 bytes), so an output opened without truncation would
  // keep a tail of old bytes and fail the comparison.
  WriteFileBytes(dir / "x.json", std::string(5000, 'j'));
  WriteFileBytes(dir / "x.raw", std::string(5000, 'r'));
  ASSERT_EQ(RunVxpng({dir / "x.png"}).exit_status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "x.json"), EmptyDocument());
  EXPECT_EQ(ReadFileBytes(dir / "x.raw").size(), 70u);
}

TEST(Cli, DirectoryInPlaceOfTheJsonFile) {
  ScratchDir dir;
  const std::string path = dir / "x.png";
  WriteAnnotatedPng(path, SmallPicture(), {});
  mkdir((dir / "x.json").c_str(), 0700);
  ToolRun run = RunVxpng({path});
  // The document reaches standard output before the JSON file is opened, so it is printed in full
  // even here. Then come the open error -11 and the file's own line, and the run ends with -13.
  EXPECT_EQ(run.out, kVersionBanner + kAllMissingLines + kResultsBanner + EmptyDocument() + "\n" +
                         "Failed to open " + dir / "x.json" + "\n" + Access(-11) +
                         "Failed to write json file " + dir / "x.json" + ", error -11\n" +
                         Access(-13));
  EXPECT_EQ(run.exit_status, 243);
  // The raw file comes after the JSON file, and a failure of the first stops the run before the
  // second is created.
  EXPECT_FALSE(FileExists(dir / "x.raw"));
}

TEST(Cli, DirectoryInPlaceOfTheRawFile) {
  ScratchDir dir;
  const std::string path = dir / "x.png";
  WriteAnnotatedPng(path, SmallPicture(), {});
  mkdir((dir / "x.raw").c_str(), 0700);
  ToolRun run = RunVxpng({path});
  EXPECT_EQ(run.out, kVersionBanner + kAllMissingLines + kResultsBanner + EmptyDocument() + "\n" +
                         "Failed to open " + dir / "x.raw" + "\n" + Access(-11) +
                         "Failed to write reference map file " + dir / "x.raw" + ", error -11\n" +
                         Access(-13));
  EXPECT_EQ(run.exit_status, 243);
  // The JSON file was finished before the raw file failed, and it is left in place although the
  // run reports failure.
  EXPECT_EQ(ReadFileBytes(dir / "x.json"), EmptyDocument());
}

#ifndef _WIN32
// The run starts under a file size limit of a few bytes, which a child
// keeps across exec, as it keeps SIGXFSZ ignored: every write past the
// limit fails with EFBIG, as on a full disk.
ToolRun RunVxpngWithFileSizeLimit(const std::vector<std::string>& args, rlim_t bytes) {
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limit = saved;
  // Only the soft limit is lowered. The hard limit keeps its value, so an unprivileged process can
  // raise the soft one again afterwards.
  limit.rlim_cur = bytes;
  // By default SIGXFSZ kills the process, and the test would then see a death by signal and not
  // the tool's handling of a failed write.
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  ToolRun run = RunVxpng(args);
  // The limit and the handler belong to the whole test process, so both are put back before later
  // tests write their files.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  return run;
}

TEST(Cli, FailedWriteIsNeverReportedAsSuccess) {
  ScratchDir dir;
  const std::string path = dir / "x.png";
  // Written before the limit is in force, since the picture file itself is longer than 16 bytes.
  WriteAnnotatedPng(path, SmallPicture(), {});
  ToolRun run = RunVxpngWithFileSizeLimit({path}, 16);
  EXPECT_EQ(run.exit_status, 243);
  // Opening succeeds this time and writing fails: the 439-byte document cannot fit into 16 bytes.
  // Hence -12 here, where an output that cannot be opened gives -11.
  EXPECT_NE(
      run.out.find("Failed to write " + dir / "x.json" + "\n" + Access(-12) +
                   "Failed to write json file " + dir / "x.json" + ", error -12\n" + Access(-13)),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("completed"), std::string::npos);
  EXPECT_FALSE(FileExists(dir / "x.raw"));
}

// A symbolic link at an output name is never written through: the output
// fails to open, with the lines of any output that cannot be opened, and
// the file the link points to stays as it was (a link to a device too).
TEST(Cli, LinkAtAnOutputNameFailsToOpenAndItsTargetStays) {
  const struct {
    const char* link;
    const char* file_line;
    bool json_written;
  } cases[] = {
      {"x.json", "Failed to write json file ", false},
      {"x.raw", "Failed to write reference map file ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    ScratchDir dir;
    const std::string path = dir / "x.png";
    WriteAnnotatedPng(path, SmallPicture(), {});
    WriteFileBytes(dir / "victim.txt", "keep me");
    ASSERT_EQ(symlink((dir / "victim.txt").c_str(), (dir / c.link).c_str()), 0);
    ToolRun run = RunVxpng({path});
    const std::string name = dir / c.link;
    EXPECT_EQ(run.out, kVersionBanner + kAllMissingLines + kResultsBanner + EmptyDocument() + "\n" +
                           "Failed to open " + name + "\n" + Access(-11) + c.file_line + name +
                           ", error -11\n" + Access(-13));
    EXPECT_EQ(run.exit_status, 243);
    EXPECT_EQ(ReadFileBytes(dir / "victim.txt"), "keep me");
    struct stat st;
    // lstat looks at the link itself, where stat would follow it to the victim. This shows that
    // the link was not replaced by a regular file.
    EXPECT_TRUE(lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    if (c.json_written) {
      EXPECT_EQ(ReadFileBytes(dir / "x.json"), EmptyDocument());
    } else {
      EXPECT_FALSE(FileExists(dir / "x.raw"));
    }
  }
  // A dangling link is not followed to create its target either, nor a
  // link to a device.
  for (const char* target : {"created-by-link", "/dev/full"}) {
    // Writing to /dev/full fails with "No space left on device", but opening it succeeds. Had the
    // link been followed, the error would be the write failure -12, so the -11 expected below
    // shows that the open itself was refused.
    SCOPED_TRACE(target);
    ScratchDir dir;
    WriteAnnotatedPng(dir / "x.png", SmallPicture(), {});
    // The relative target is placed in the scratch directory, where its absence can be checked
    // after the run; the device path is used as it is.
    const std::string to = target[0] == '/' ? std::string(target) : dir / target;
    ASSERT_EQ(symlink(to.c_str(), (dir / "x.json").c_str()), 0);
    ToolRun run = RunVxpng({dir / "x.png"});
    EXPECT_EQ(run.exit_status, 243);
    EXPECT_NE(run.out.find("Failed to open " + dir / "x.json\n" + Access(-11)), std::string::npos)
        << run.out;
    if (target[0] != '/') {
      EXPECT_FALSE(FileExists(to));
    }
  }
}

#endif
TEST(Cli, InputNamedLikeAnOutputIsNeverOverwritten) {
  // Replacing the extension of "x.json" or "x.raw" gives the input's own path for one of the two
  // outputs. The content is still an annotated PNG, so the run gets as far as writing.
  for (const char* name : {"x.json", "x.raw"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string path = dir / name;
    WriteAnnotatedPng(path, SmallPicture(), {});
    const std::string before = ReadFileBytes(path);
    ToolRun run = RunVxpng({path});
    EXPECT_EQ(run.exit_status, 243);
    EXPECT_NE(run.out.find("Refusing to overwrite input file " + path + "\n" + Access(-13)),
              std::string::npos)
        << run.out;
    // The message alone would not prove it: the bytes are compared with those read before the run.
    EXPECT_EQ(ReadFileBytes(path), before);
  }
}

}  // namespace

namespace {

// Standard output is one of the outputs: a full disk or a reader that has
// gone behind it fails the run, told on standard error since standard
// output cannot carry it. The files are still written whole.
#ifndef _WIN32
TEST(Cli, StandardOutputThatCannotBeWrittenFailsTheRun) {
  int closed_pipe[2];
  ASSERT_EQ(pipe(closed_pipe), 0);
  // With no read end open, a write to the pipe fails with EPIPE. If this process kept its end, the
  // output would simply sit in the pipe's buffer.
  close(closed_pipe[0]);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const struct {
    const char* what;
    int fd;
    const char* error;
  } cases[] = {
      {"full disk", full, "No space left on device"},
      {"reader gone", closed_pipe[1], "Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteAnnotatedPng(dir / "x.png", SmallPicture(), {});
    ToolRun run = RunProgramWithStdout(VXPNG_TOOL, {dir / "x.png"}, c.fd);
    // The default action of SIGPIPE would end the tool without a message. It must survive the
    // failed write, report it and exit by itself.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 243);
    EXPECT_EQ(run.err, std::string("vxpng: cannot write standard output: ") + c.error + "\n");
    EXPECT_EQ(ReadFileBytes(dir / "x.json"), EmptyDocument());
    EXPECT_EQ(ReadFileBytes(dir / "x.raw").size(), 70u);
  }
  // Both descriptors serve as the tool's output inside the loop, so they are closed only after the
  // last case.
  close(full);
  close(closed_pipe[1]);
}

#endif
}  // namespace
