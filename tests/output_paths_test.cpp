// The three tools on names outside ASCII (UTF-8 on the command line and in
// the files they write), over outputs that already exist, and on a
// read-only output: the same bytes on every system, and the one documented
// difference (a read-only OUT of vxpng-annotate) checked on each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/annotated_file.h"
#include "support/png_chunks.h"
#include "support/posix_compat.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = VXPNG_SOURCE_DIR;
// "dépth" and "カメラ" in UTF-8.
const std::string kDir = "d\xC3\xA9pth";
const std::string kName = "\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9";

void MakeDir(const std::string& path) {
  ASSERT_TRUE(fs::create_directory(fs::u8path(path))) << path;
}

// An annotated picture at a path of any name.
void WritePicture(const ScratchDir& dir, const std::string& path) {
  WriteAnnotatedPng(dir / "picture.tmp", PatternPicture(7, 5, 16, 0), FullRecordSet());
  WriteFileBytes(path, ReadFileBytes(dir / "picture.tmp"));
  fs::remove(fs::u8path(dir / "picture.tmp"));
}

void MakeReadOnly(const std::string& path) {
  fs::permissions(fs::u8path(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Whether a read-only file refuses this process a write (root's does not).
bool ReadOnlyRefusesWrites(const ScratchDir& dir) {
  const std::string probe = dir / "probe";
  WriteFileBytes(probe, "x");
  MakeReadOnly(probe);
  FILE* f = std::fopen(probe.c_str(), "ab");
  if (f) std::fclose(f);
  fs::permissions(fs::u8path(probe), fs::perms::owner_write, fs::perm_options::add);
  fs::remove(fs::u8path(probe));
  return f == nullptr;
}

TEST(OutputPaths, VxpngWritesBesideAnInputNamedOutsideAscii) {
  ScratchDir dir;
  MakeDir(dir / kDir);
  const std::string input = dir / kDir + "/" + kName + ".png";
  WritePicture(dir, input);
  // The outputs exist already: they are replaced whole.
  WriteFileBytes(dir / kDir + "/" + kName + ".json", std::string(9000, 'j'));
  const ToolRun run = RunVxpng({input});
  ASSERT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(ListDir(dir / kDir),
            (std::vector<std::string>{kName + ".json", kName + ".png", kName + ".raw"}));
  EXPECT_EQ(ReadFileBytes(dir / kDir + "/" + kName + ".raw").size(), 70u);
  const std::string json = ReadFileBytes(dir / kDir + "/" + kName + ".json");
  // Replaced whole by the document printed.
  EXPECT_NE(json, std::string(9000, 'j'));
  EXPECT_NE(run.out.find("\n" + json + "\n"), std::string::npos);
}

TEST(OutputPaths, VxpngReportsAReadOnlyOutput) {
  ScratchDir dir;
  if (!ReadOnlyRefusesWrites(dir)) GTEST_SKIP() << "this user writes read-only files";
  WritePicture(dir, dir / "x.png");
  WriteFileBytes(dir / "x.json", "old");
  MakeReadOnly(dir / "x.json");
  const ToolRun run = RunVxpng({dir / "x.png"});
  EXPECT_EQ(run.exit_status, 243);
  EXPECT_NE(run.out.find("Failed to open " + dir / "x.json\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFileBytes(dir / "x.json"), "old");
  EXPECT_FALSE(FileExists(dir / "x.raw"));
}

TEST(OutputPaths, AnnotateNamesOutsideAsciiOverAnExistingOutput) {
  ScratchDir dir;
  MakeDir(dir / kDir);
  const std::string in = dir / kDir + "/" + kName + ".png";
  const std::string doc = dir / kDir + "/" + kName + ".json";
  const std::string out = dir / kDir + "/" + kName + "-out.png";
  WriteFileBytes(in, PlainPng(32, 32, 8, 0));
  WriteFileBytes(doc, ReadFileBytes(kSource + "/samples/sample-records.json"));
  WriteFileBytes(out, "an older file");
  const ToolRun run = RunAnnotate({in, doc, out});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The same bytes as from ASCII names.
  WriteFileBytes(dir / "in.png", ReadFileBytes(in));
  WriteFileBytes(dir / "doc.json", ReadFileBytes(doc));
  ASSERT_EQ(RunAnnotate({"in.png", "doc.json", "out.png"}, dir.path()).exit_status, 0);
  EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(dir / "out.png"));
  EXPECT_EQ(ListDir(dir / kDir),
            (std::vector<std::string>{kName + "-out.png", kName + ".json", kName + ".png"}));
  // Read back by vxpng under its name outside ASCII.
  EXPECT_EQ(RunVxpng({out}).exit_status, 0);
}

// POSIX replaces a read-only OUT (the directory is what grants it); Windows
// refuses it and leaves it as it was, or replaces it where the system lets
// this user (wine run as root). Either way no temporary file is left.
TEST(OutputPaths, AnnotateOnAReadOnlyOutput) {
  ScratchDir dir;
  WriteFileBytes(dir / "in.png", PlainPng(32, 32, 8, 0));
  WriteFileBytes(dir / "doc.json", ReadFileBytes(kSource + "/samples/sample-records.json"));
  WriteFileBytes(dir / "out.png", "read-only");
  MakeReadOnly(dir / "out.png");
  const ToolRun run = RunAnnotate({"in.png", "doc.json", "out.png"}, dir.path());
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"doc.json", "in.png", "out.png"}));
#ifdef _WIN32
  if (run.exit_status == 1) {
    EXPECT_EQ(run.err, "vxpng-annotate: cannot replace out.png: Permission denied\n");
    EXPECT_EQ(ReadFileBytes(dir / "out.png"), "read-only");
    return;
  }
#endif
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(RunVxpng({dir / "out.png"}).exit_status, 0);
}

#ifndef _WIN32
// A symbolic link at OUT is replaced by the new file, never written
// through: the file it pointed to stays as it was, and the new file has
// the mode of any new file, not that of the link's target.
TEST(OutputPaths, AnnotateReplacesALinkAtOutAndLeavesItsTarget) {
  ScratchDir dir;
  WriteFileBytes(dir / "in.png", PlainPng(32, 32, 8, 0));
  WriteFileBytes(dir / "doc.json", ReadFileBytes(kSource + "/samples/sample-records.json"));
  WriteFileBytes(dir / "victim.txt", "keep me");
  ASSERT_EQ(chmod((dir / "victim.txt").c_str(), 0604), 0);
  ASSERT_EQ(symlink("victim.txt", (dir / "out.png").c_str()), 0);
  const ToolRun run = RunAnnotate({"in.png", "doc.json", "out.png"}, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir / "victim.txt"), "keep me");
  struct stat st;
  ASSERT_EQ(lstat((dir / "out.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(st.st_mode & 07777, 0604u);
  EXPECT_EQ(RunVxpng({dir / "out.png"}).exit_status, 0);
}
#endif

TEST(OutputPaths, ScanWalksADirectoryNamedOutsideAscii) {
  ScratchDir dir;
  MakeDir(dir / kDir);
  WritePicture(dir, dir / kDir + "/" + kName + ".png");
  const ToolRun run = RunProgram(VXPNG_SCAN_TOOL, {"--format", "csv", kDir}, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("\n" + kDir + "/" + kName + ".png,ok,"), std::string::npos) << run.out;
}

}  // namespace
