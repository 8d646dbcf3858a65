// vxpng-annotate refusing bad input and bad usage, and how it writes OUT:
// a message and an exit code, OUT left exactly as it was, no files left.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/record_table.h"
#include "support/png_chunks.h"
#include "support/posix_compat.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "vxpng.h"

namespace {

// Runs the built vxpng-annotate as a child process and checks what a user would see: exit status,
// the two output streams and the files left in a scratch directory. Exit status 1 stands for input
// or files it refuses, 2 for bad usage, 0 for success. Most tests loop over a table of rows, and
// each row that needs files gets them written into a new directory, so no row sees what another
// left. The last test covers success: the permissions of OUT, annotating in place and names that
// start with a dash.
const std::string kSource = VXPNG_SOURCE_DIR;
const std::string kSampleDocument = kSource + "/samples/sample-records.json";

// Parses the file anew on each call, so a caller may change the result freely. A parse failure is
// recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value.
Json::Value SampleDocument() {
  const std::string text = ReadFileBytes(kSampleDocument);
  Json::Value value;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr));
  return value;
}

// The writer's default layout need not match the sample file's, so the rows that go through here
// expect a member path in the message, not a line and column.
std::string WriteJson(const Json::Value& value) {
  return Json::writeString(Json::StreamWriterBuilder(), value);
}

// One refusal. A row spoils either the document or IN and keeps the other sound (Keep or Plain),
// so the message can only come from the fault under test.
struct BadInput {
  const char* name;
  // Called for each row, even when doc_text replaces the result, so it must not be left empty:
  // calling an empty std::function throws.
  std::function<void(Json::Value&)> spoil;            // applied to the sample document
  // The test is for null, not for empty: "" is a real, zero-byte document.
  const char* doc_text;                               // used instead when not null
  std::function<std::string(const std::string&)> in;  // IN's bytes from a plain PNG's
  // Where it ends in a newline it fixes the message to the end of the line; the others leave the
  // parser's or PNG reader's own wording open.
  std::string message;  // the start of the line after "vxpng-annotate: "
};

void Keep(Json::Value&) {}
std::string Plain(const std::string& png) { return png; }

// A 32x32 PNG whose IHDR has a bit depth and colour type PNG does not
// allow together, in place of the plain PNG.
std::function<std::string(const std::string&)> BadHeader(uint8_t bit_depth, uint8_t color_type) {
  // Captures by value, because the returned function runs long after the two parameters are gone.
  return [=](const std::string&) {
    return PngSignature() + IhdrChunk(32, 32, bit_depth, color_type) +
           PngChunk("IDAT", Deflate(std::string(32 * 97, '\0'))) + PngChunk("IEND", "");
  };
}

// A 1x1 palette image with no PLTE, `extra` chunks before its IDAT.
std::string PaletteWithout(const std::string& extra) {
  // The two zero bytes are the filter byte and the single palette index of a 1x1 image at 8 bits,
  // so the missing PLTE is the only thing wrong with the picture.
  return PngSignature() + IhdrChunk(1, 1, 8, 3) + extra +
         PngChunk("IDAT", Deflate(std::string(2, '\0'))) + PngChunk("IEND", "");
}

// Returns a reference into `doc`, so assigning to the result or to its members edits the document
// in place.
Json::Value& Group(Json::Value& doc, int i) { return doc["VXPNG"][i]; }

// The group count as it appears in messages, taken from the table so that the expected texts
// follow when a group is added.
const std::string kGroups = std::to_string(vxtools::kGroupCount);

TEST(AnnotateRefuses, BadInputWithItsPathAndLeavesOutAlone) {
  // Columns count from 1: in {"VXPNG": [} the stray brace is the 12th character, and a duplicate
  // is reported where the second key's quote stands, column 15. The limit rows go just past the
  // edge: 256 for a maximum of 255, 22 bytes for a 21-byte slot, 21 bytes for a 20-byte one. The
  // row with too many groups appends one node, so it needs a sample document that already holds
  // kGroupCount of them.
  const BadInput rows[] = {
      {"malformed JSON", Keep, "{\"VXPNG\": [}", Plain,
       "doc.json: malformed JSON: line 1, column 12: "},
      {"empty document", Keep, "", Plain, "doc.json: malformed JSON: line 1, column 1: "},
      {"duplicate key", Keep, "{\"VXPNG\": [], \"VXPNG\": []}", Plain,
       "doc.json: malformed JSON: line 1, column 15: Duplicate key"},
      {"text after the document", Keep, "{\"VXPNG\": []} {}", Plain,
       "doc.json: malformed JSON: line 1, column 15: "},
      {"root not an object", Keep, "[]", Plain,
       "doc.json: document: expected an object {\"VXPNG\": [...]}\n"},
      {"unknown root member", [](Json::Value& d) { d["version"] = 1; }, nullptr, Plain,
       "doc.json: version: unknown member (the document holds only \"VXPNG\")\n"},
      {"no group array", Keep, "{}", Plain, "doc.json: VXPNG: missing\n"},
      {"group array not an array", [](Json::Value& d) { d["VXPNG"] = Json::objectValue; }, nullptr,
       Plain, "doc.json: VXPNG: expected an array of up to " + kGroups + " group nodes\n"},
      {"more groups than the catalogue has",
       [](Json::Value& d) { d["VXPNG"].append(Json::objectValue); }, nullptr, Plain,
       "doc.json: VXPNG: expected an array of up to " + kGroups + " group nodes, found " +
           std::to_string(vxtools::kGroupCount + 1) + "\n"},
      {"group not an object", [](Json::Value& d) { Group(d, 3) = Json::arrayValue; }, nullptr,
       Plain, "doc.json: VXPNG[3]: expected a group object holding PROJECTOR_INFO\n"},
      {"record in the wrong group",
       [](Json::Value& d) { Group(d, 2)["TOF_DEVICE_INFO"] = Group(d, 1)["TOF_DEVICE_INFO"]; },
       nullptr, Plain,
       "doc.json: VXPNG[2].TOF_DEVICE_INFO: belongs in VXPNG[1] (this group holds IR_SENSOR_INFO "
       "and TOF_IR_SENSOR_INFO)\n"},
      {"unknown record", [](Json::Value& d) { Group(d, 4)["LENS_INFO"] = ""; }, nullptr, Plain,
       "doc.json: VXPNG[4].LENS_INFO: unknown member (this group holds EXTERNAL_INFO)\n"},
      {"record neither object nor \"\"",
       [](Json::Value& d) { Group(d, 1)["DEVICE_INFO"] = "none"; }, nullptr, Plain,
       "doc.json: VXPNG[1].DEVICE_INFO: expected a record object, or \"\" for no record\n"},
      {"unknown field", [](Json::Value& d) { Group(d, 1)["DEVICE_INFO"]["colour"] = "red"; },
       nullptr, Plain, "doc.json: VXPNG[1].DEVICE_INFO.colour: unknown member\n"},
      {"control bytes in a member name",
       [](Json::Value& d) { Group(d, 1)["DEVICE_INFO"]["a\nb\x1b"] = 1; }, nullptr, Plain,
       "doc.json: VXPNG[1].DEVICE_INFO.a\\x0ab\\x1b: unknown member\n"},
      {"missing field", [](Json::Value& d) { Group(d, 1)["DEVICE_INFO"].removeMember("device"); },
       nullptr, Plain, "doc.json: VXPNG[1].DEVICE_INFO.device: missing\n"},
      {"wrong kind", [](Json::Value& d) { Group(d, 2)["IR_SENSOR_INFO"]["width"] = "640"; },
       nullptr, Plain,
       "doc.json: VXPNG[2].IR_SENSOR_INFO.width: expected an integer (an unsigned 16-bit field (0 "
       "to 65535))\n"},
      {"wrong kind in a sub-object",
       [](Json::Value& d) { Group(d, 1)["DEVICE_INFO"]["MODEL_TYPE"]["model_type"] = 1.5; },
       nullptr, Plain,
       "doc.json: VXPNG[1].DEVICE_INFO.MODEL_TYPE.model_type: expected an integer (a signed 32-bit "
       "field "
       "(-2147483648 to 2147483647))\n"},
      {"out of range", [](Json::Value& d) { Group(d, 1)["TOF_DEVICE_INFO"]["vcsel_num"] = 256; },
       nullptr, Plain,
       "doc.json: VXPNG[1].TOF_DEVICE_INFO.vcsel_num: 256 is out of range for an unsigned 8-bit "
       "field (0 to 255)\n"},
      {"text longer than its slot",
       [](Json::Value& d) { Group(d, 1)["DEVICE_INFO"]["device"] = "VX-200 depth module v2"; },
       nullptr, Plain,
       "doc.json: VXPNG[1].DEVICE_INFO.device: text of 22 bytes is longer than its 21-byte slot\n"},
      {"bad version", [](Json::Value& d) { Group(d, 0)["VX_PNG_INFO"]["version"] = "1.3.0"; },
       nullptr, Plain,
       "doc.json: VXPNG[0].VX_PNG_INFO.version: expected a version text \"a.b.c.d\", each part 0 "
       "to 255\n"},
      {"name longer than 20 bytes",
       [](Json::Value& d) { Group(d, 0)["VX_PNG_INFO"]["name"] = "wall-ref-600mm-take-2"; },
       nullptr, Plain,
       "doc.json: VXPNG[0].VX_PNG_INFO.name: text of 21 bytes is longer than its 20-byte slot\n"},
      {"IN not a PNG", Keep, nullptr,
       [](const std::string&) { return std::string("GIF89a, not a PNG"); },
       "in.png: not a PNG, or damaged ("},
      {"IN truncated", Keep, nullptr,
       [](const std::string& png) { return png.substr(0, png.size() / 2); },
       "in.png: not a PNG, or damaged ("},
      {"IN with a bad CRC", Keep, nullptr,
       [](const std::string& png) {
         std::string bad = png;
         // IEND takes the last 12 bytes and the IDAT's CRC the 4 before it, so the 20th byte from
         // the end is still image data. Lengths and chunk types stay intact, and only the CRC
         // check can notice the flip.
         bad[bad.size() - 20] ^= 1;  // inside the last IDAT
         return bad;
       },
       "in.png: not a PNG, or damaged ("},
      {"IN empty", Keep, nullptr, [](const std::string&) { return std::string(); },
       "in.png: not a PNG, or damaged ("},
      // Sound chunks that vxpng would still refuse: the copy is read back
      // as vxpng reads it (the image data undecoded) before it is put in
      // place.
      {"IN IHDR with colour type 1", Keep, nullptr, BadHeader(8, 1),
       "in.png: not a PNG, or damaged ("},
      {"IN IHDR with colour type 9", Keep, nullptr, BadHeader(8, 9),
       "in.png: not a PNG, or damaged ("},
      {"IN IHDR with bit depth 0", Keep, nullptr, BadHeader(0, 2),
       "in.png: not a PNG, or damaged ("},
      {"IN IHDR with bit depth 3", Keep, nullptr, BadHeader(3, 2),
       "in.png: not a PNG, or damaged ("},
      {"IN IHDR with bit depth 99", Keep, nullptr, BadHeader(99, 2),
       "in.png: not a PNG, or damaged ("},
      {"IN palette image without PLTE", Keep, nullptr,
       [](const std::string&) { return PaletteWithout(""); }, "in.png: not a PNG, or damaged ("},
      // Annotation chunks of IN are replaced, so their faults do not hide
      // one in the chunks that are copied.
      {"IN without PLTE behind a broken vxHD", Keep, nullptr,
       [](const std::string&) { return PaletteWithout(PngChunk("vxHD", "x")); },
       "in.png: not a PNG, or damaged ("},
  };
  const std::string plain = PlainPng(32, 32, 8, 0);
  // Not a PNG, so any output the tool wrote over it would differ.
  const std::string previous = "previous contents of out.png";
  for (const BadInput& row : rows) {
    // With an OUT in place the old bytes must survive; without one, no OUT may appear.
    for (bool out_exists : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (out_exists ? ", OUT exists" : ", no OUT"));
      ScratchDir dir;
      // A new copy for each run, because spoil changes it.
      Json::Value doc = SampleDocument();
      row.spoil(doc);
      WriteFileBytes(dir / "doc.json", row.doc_text ? row.doc_text : WriteJson(doc));
      WriteFileBytes(dir / "in.png", row.in(plain));
      if (out_exists) WriteFileBytes(dir / "out.png", previous);

      // Relative names with the scratch directory as working directory keep its path out of the
      // messages, which quote names as given.
      ToolRun run = RunAnnotate({"in.png", "doc.json", "out.png"}, dir.path());
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, "");
      const std::string expected = std::string("vxpng-annotate: ") + row.message;
      EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
      // Exactly one line, which also catches a newline from a member name printed raw: the row
      // with "a\nb" must show it as \x0a.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      if (out_exists) {
        // Comparing the whole listing also catches a temporary file left behind.
        EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"doc.json", "in.png", "out.png"}));
        EXPECT_EQ(ReadFileBytes(dir / "out.png"), previous);
      } else {
        EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"doc.json", "in.png"}));
      }
    }
  }
}

// A real in the document that no 32-bit float holds is refused where it
// stands, an overflow to infinity and an underflow to 0 included, while
// the forms vxpng prints (null, 1e+9999, -1e+9999) and the other special
// literals the reader takes stay accepted.
TEST(AnnotateRefuses, RealsNoFloatHolds) {
  // Two stages show in the messages. A number beyond even a double (1e999999999, -1e-400) is
  // reported by line and column as spelled; one that fits a double but not a float (1e39, 1e-50)
  // is reported by member path and reprinted, so 1e39 becomes 1e+39. Spelling counts for the
  // infinities: 1e+9999 is taken, 1E+9999 is not. 0e-400 is a true zero, and 1e-45 rounds to the
  // smallest denormal, about 1.4e-45, not to 0.
  const struct {
    const char* number;
    const char* message;  // after "vxpng-annotate: doc.json: "; null: accepted
  } rows[] = {
      {"1e999999999",
       "line 43, column 12: 1e999999999 is out of range for a 32-bit float (1e+9999 and "
       "-1e+9999 stand for the infinities)\n"},
      {"-1e400", "line 43, column 12: -1e400 is out of range for a 32-bit float"},
      {"1E+9999", "line 43, column 12: 1E+9999 is out of range for a 32-bit float"},
      {"1e39", "VXPNG[2].IR_SENSOR_INFO.fx: 1e+39 is out of range for a 32-bit float\n"},
      {"1e-50",
       "VXPNG[2].IR_SENSOR_INFO.fx: 1e-50 is too small for a 32-bit float and would be stored "
       "as 0\n"},
      {"-1e-400",
       "line 43, column 12: -1e-400 is too small for a 32-bit float and would be stored as 0\n"},
      {"1e+9999", nullptr},
      {"-1e+9999", nullptr},
      {"null", nullptr},
      {"Infinity", nullptr},
      {"NaN", nullptr},
      {"0e-400", nullptr},
      {"1e-45", nullptr},
  };
  // Edited as text, not parsed and rewritten, since the expected positions depend on the file's
  // own layout.
  const std::string sample = ReadFileBytes(kSampleDocument);
  const std::string fx = "\"fx\" : 570.25";
  // The number stands at line 43, column 12 of the sample's document.
  const size_t at = sample.find(fx);
  ASSERT_EQ(std::count(sample.begin(), sample.begin() + at, '\n'), 42);
  ASSERT_EQ(at - sample.rfind('\n', at), 5u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    ScratchDir dir;
    std::string text = sample;
    text.replace(text.find(fx), fx.size(), std::string("\"fx\" : ") + row.number);
    WriteFileBytes(dir / "doc.json", text);
    WriteFileBytes(dir / "in.png", PlainPng(32, 32, 8, 0));
    const ToolRun run = RunAnnotate({"in.png", "doc.json", "out.png"}, dir.path());
    // For accepted forms only success is checked, not the value stored.
    if (!row.message) {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.exit_status, 1);
    const std::string expected = std::string("vxpng-annotate: doc.json: ") + row.message;
    EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
    EXPECT_FALSE(FileExists(dir / "out.png"));
  }
}

TEST(AnnotateRefuses, FilesItCannotReadOrWrite) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // Each row has one bad argument, and its message is compared whole, including the system's error
  // text at the end.
  const Row rows[] = {
      {"missing IN",
       {"none.png", "doc.json", "out.png"},
       "cannot open none.png: No such file or directory\n"},
#ifdef _WIN32
      // Windows refuses to open a directory, where POSIX fails its read.
      {"IN a directory", {"sub", "doc.json", "out.png"}, "cannot open sub: Is a directory\n"},
#else
      {"IN a directory", {"sub", "doc.json", "out.png"}, "cannot read sub: Is a directory\n"},
#endif
      {"missing DOC",
       {"in.png", "none.json", "out.png"},
       "cannot open none.json: No such file or directory\n"},
      {"OUT in a missing directory",
       {"in.png", "doc.json", "none/out.png"},
       "cannot create a temporary file in none: No such file or directory\n"},
      {"OUT a directory", {"in.png", "doc.json", "sub"}, "cannot replace sub: Is a directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    WriteFileBytes(dir / "in.png", PlainPng(32, 32, 8, 0));
    WriteFileBytes(dir / "doc.json", ReadFileBytes(kSampleDocument));
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ToolRun run = RunAnnotate(row.args, dir.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, std::string("vxpng-annotate: ") + row.message);
    // When OUT is a directory the tool gets as far as replacing it, so its temporary file must be
    // removed again; both this directory and sub are checked for it.
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"doc.json", "in.png", "sub"}));
    EXPECT_EQ(ListDir(dir / "sub"), std::vector<std::string>{});
  }
}

TEST(AnnotateUsage, BadUsageExitsTwo) {
  // None of the named files exist, so exit status 2 instead of 1 shows that the arguments are
  // judged before any file is opened. The last row puts the option after the names, where it must
  // still be recognised as one.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"in.png"},
      {"in.png", "doc.json"},
      {"in.png", "doc.json", "out.png", "more.png"},
      {"--frobnicate", "in.png", "doc.json", "out.png"},
      {"in.png", "doc.json", "out.png", "-v"}};
  ScratchDir dir;
  for (const auto& args : rows) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ToolRun run = RunAnnotate(args, dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Try 'vxpng-annotate --help' for more information.\n"),
              std::string::npos)
        << run.err;
  }
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

TEST(AnnotateUsage, HelpAndVersion) {
  ToolRun help = RunAnnotate({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // rfind with position 0 tests only whether the text starts with the usage line.
  EXPECT_EQ(help.out.rfind("Usage: vxpng-annotate IN.png DOC.json OUT.png\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  const uint32_t v = vxpng_version();
  ToolRun version = RunAnnotate({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // The first version part sits in the lowest byte: 0x04030201 prints as 1.2.3.4.
  EXPECT_EQ(version.out, "vxpng-annotate " + std::to_string(v & 0xFF) + "." +
                             std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v >> 16 & 0xFF) +
                             "." + std::to_string(v >> 24) + "\n");
  EXPECT_EQ(version.err, "");
}

#ifndef _WIN32
// Keeps the permission, set-id and sticky bits and drops the file type. If stat fails, the zeroed
// struct gives mode 0, which matches none of the expected modes.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class AnnotateOutput : public ::testing::Test {
 protected:
  // The tool inherits the umask; a known one makes modes predictable.
  void SetUp() override { saved_ = umask(027); }
  // gtest calls this even after a failed ASSERT in the test body, so the process-wide umask does
  // not leak into later tests.
  void TearDown() override { umask(saved_); }
  mode_t saved_ = 0;
};

TEST_F(AnnotateOutput, NewFileGetsTheUmaskModeAndInPlaceKeepsTheMode) {
  ScratchDir dir;
  WriteFileBytes(dir / "in.png", PlainPng(32, 32, 8, 0));
  WriteFileBytes(dir / "doc.json", ReadFileBytes(kSampleDocument));
  ASSERT_EQ(RunAnnotate({"in.png", "doc.json", "out.png"}, dir.path()).exit_status, 0);
  // 0666 with the bits of umask 027 cleared.
  EXPECT_EQ(ModeOf(dir / "out.png"), 0640u);

  // OUT == IN: annotated in place, mode kept, nothing else left behind.
  ASSERT_EQ(chmod((dir / "in.png").c_str(), 0604), 0);
  ToolRun run = RunAnnotate({"in.png", "doc.json", "in.png"}, dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // 0604 lets others read, which the umask would forbid, so a file that got its mode as a new one
  // does would show.
  EXPECT_EQ(ModeOf(dir / "in.png"), 0604u);
  // Both came from the same input, so writing over IN must not change the result.
  EXPECT_TRUE(ReadFileBytes(dir / "in.png") == ReadFileBytes(dir / "out.png"));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"doc.json", "in.png", "out.png"}));
  // "--" ends the options, so a name may start with a dash.
  ASSERT_EQ(RunAnnotate({"--", "in.png", "doc.json", "-out.png"}, dir.path()).exit_status, 0);
  // in.png is already annotated by now; equal bytes show that its annotation was replaced, not
  // added to.
  EXPECT_TRUE(ReadFileBytes(dir / "-out.png") == ReadFileBytes(dir / "out.png"));
}
#endif

}  // namespace
