// Drives the built vxpng-scan as a user would, and holds its results
// against what vxpng itself reports for the same files.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "records/document_text.h"
#include "records/record_reader.h"
#include "scan/scan_columns.h"
#include "scan/scan_writers.h"
#include "support/annotated_file.h"
#include "support/png_chunks.h"
#include "support/posix_compat.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace {

ToolRun RunScan(const std::vector<std::string>& args, const std::string& cwd = "") {
  return RunProgram(VXPNG_SCAN_TOOL, args, cwd);
}

#ifndef _WIN32
// Runs a shell line in which the command scan runs the scanner.
ToolRun RunShell(const std::string& line, const std::string& cwd = "") {
  // The quoted "$@" hands each argument on unchanged, and the single quotes keep a tool path with
  // spaces in one piece. The definition is put in front of the line, so scan also works inside
  // pipelines.
  const std::string scan =
      "scan() { " + ShellRunPrefix() + "'" + std::string(VXPNG_SCAN_TOOL) + "' \"$@\"; }; ";
  return RunProgram("/bin/bash", {"-c", scan + line}, cwd);
}
#endif

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  // ASSERT cannot be used in a function that returns a value. After a parse error the test is
  // marked failed but goes on with whatever was read.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors))
      << errors << text;
  return value;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// RFC 4180 rows: quoted cells may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // There is one open cell from the start, and rows.back().back() is the cell being filled. A
  // comma opens the next cell, a line break outside quotes the next row.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& cell = rows.back().back();
    if (quoted) {
      // Inside quotes a doubled quote stands for one quote and a single one ends the quoting, so
      // "a ""b""" reads as a "b". The doubled form has to be tested first.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
        cell += text[++i];
      else if (c == '"')
        quoted = false;
      else
        cell += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      cell += c;
    }
  }
  // The line break that ends the last row has already opened another with one empty cell. It is
  // dropped, so "a,b\n" gives one row and an empty text none.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// What `vxpng PATH` reports: its exit status, the library code it prints
// for a load failure, and its document (run on a copy, as it writes files
// beside its input).
struct VxpngResult {
  // The code stays 0 unless vxpng printed a load failure, and the document stays null unless it
  // exited with 0.
  int status = -1;
  int code = 0;
  Json::Value document;
};

VxpngResult RunVxpngOnCopy(const std::string& path) {
  ScratchDir dir;
  VxpngResult result;
  std::string bytes;
  std::ifstream in(path, std::ios::binary);
  if (!in) {  // missing or unreadable: run on the path itself
    result.status = RunVxpng({path}).exit_status;
    return result;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  WriteFileBytes(dir / "f.png", bytes);
  const ToolRun run = RunVxpng({"f.png"}, dir.path());
  result.status = run.exit_status;
  const std::string mark = "Failed to load png file f.png, error ";
  const size_t at = run.out.find(mark);
  // stoi reads the sign and digits after the mark and stops at the first other character, so the
  // rest of the output does no harm.
  if (at != std::string::npos) result.code = std::stoi(run.out.substr(at + mark.size()));
  if (run.exit_status == 0) result.document = ParseJson(ReadFileBytes(dir / "f.json"));
  return result;
}

// The picture bytes of an annotated PNG: header and IDAT data, so a test
// can damage the image data and keep every CRC right.
std::string DamagedImagePng() {
  // Since the chunks in front of the image data are whole, a scan of records alone reports this
  // file as ok, while --verify decodes the picture and reports code -6.
  return PngSignature() + IhdrChunk(4, 3, 8, 0) + VxHeaderChunk() +
         PngChunk("IDAT", std::string("\x78\x9c\xff\xff\xff\xff not deflate", 17)) +
         PngChunk("IEND", "");
}

const vxtools::RecordLayout& Record(const char* key) { return *vxtools::FindRecord(key); }

// A directory holding every kind of case, nested.
class MixedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "a").c_str(), 0755);
    mkdir((dir_ / "a/deeper").c_str(), 0755);
    mkdir((dir_ / "b").c_str(), 0755);
    const TestPicture picture = PatternPicture(9, 7, 16, 0);
    WriteAnnotatedPng(dir_ / "a/full.png", picture, FullRecordSet());
    WriteAnnotatedPng(dir_ / "a/deeper/none.PNG", PatternPicture(5, 4, 8, 2), {});
    std::vector<RecordBytes> partial = {FullRecordSet()[0], FullRecordSet()[1]};
    // A NaN and a large value among the reals; a record of the wrong length.
    partial.push_back(RecordBytes(Record("EXTERNAL_INFO").chunk_id, Record("EXTERNAL_INFO").size)
                          .F32(0, NAN)
                          .F32(4, 1e30f)
                          .F32(8, -0.1f));
    partial.push_back(RecordBytes(Record("ENV_INFO").chunk_id, Record("ENV_INFO").size + 1));
    WriteAnnotatedPng(dir_ / "b/partial.png", picture, partial);
    WriteFileBytes(dir_ / "b/plain.png", PlainPng(32, 32, 16, 0));
    WriteFileBytes(dir_ / "b/damaged.png", DamagedImagePng());
    const std::string full = ReadFileBytes(dir_ / "a/full.png");
    WriteFileBytes(dir_ / "b/truncated.png", full.substr(0, full.size() - 40));
    WriteFileBytes(dir_ / "b/text.png", "not a picture\n");
    WriteFileBytes(dir_ / "b/unreadable.png", full);
    chmod((dir_ / "b/unreadable.png").c_str(), 0);
    WriteFileBytes(dir_ / "b/notes.txt", full);  // not a *.png name: skipped
  }

  // The scanner's own order: names sorted within each directory. Tests match output to this list
  // by index, so a file added in SetUp must be entered here at its sorted place.
  const std::vector<std::string> expected_paths_ = {
      "a/deeper/none.PNG", "a/full.png", "b/damaged.png",   "b/partial.png",
      "b/plain.png",       "b/text.png", "b/truncated.png", "b/unreadable.png"};
  ScratchDir dir_;
};

void ExpectAgreesWithVxpng(const Json::Value& line, const VxpngResult& vxpng, bool verify,
                           const std::string& label) {
  const std::string status = line["status"].asString();
  if (!verify && vxpng.status == 239 && vxpng.code == -6 && status == "ok") return;  // records only
  switch (vxpng.status) {
    case 0:
      EXPECT_EQ(status, "ok") << label;
      EXPECT_EQ(line["code"], 0) << label;
      EXPECT_TRUE(line["error"].isNull()) << label;
      break;
    case 240:
      // vxpng's not annotated, told apart: a PNG without records, or no PNG.
      EXPECT_TRUE(status == "not-annotated" || status == "not-png" || status == "empty") << label;
      break;
    case 239:
      EXPECT_EQ(status, "error") << label;
      EXPECT_EQ(line["code"].asInt(), vxpng.code) << label;
      break;
    case 245:
      EXPECT_EQ(status, "error") << label;
      EXPECT_EQ(line["code"].asInt(), -11) << label;
      break;
    default:
      ADD_FAILURE() << label << ": vxpng exited " << vxpng.status;
  }
  if (status != "ok") {
    EXPECT_FALSE(line["error"].asString().empty()) << label;
  }
  // A PNG without records has its picture's size; a file whose picture
  // fails under --verify keeps its records; every other failure has neither.
  const bool plain = status == "not-annotated";
  const bool damaged_picture = verify && line["picture_code"].isInt();
  if (status != "ok" && !plain && !damaged_picture) {
    EXPECT_TRUE(line["records"].isNull() && line["width"].isNull()) << label;
  }
  if (plain) {
    EXPECT_TRUE(line["records"].isNull() && line["width"].isInt()) << label;
  }
  if (damaged_picture) {
    EXPECT_EQ(line["picture_code"], line["code"]) << label;
    EXPECT_EQ(line["picture_error"], line["error"]) << label;
    EXPECT_TRUE(line["records"].isObject() && line["width"].isInt()) << label;
  }
  if (verify && status == "ok") {
    EXPECT_EQ(line["picture_code"], 0) << label;
  }
  if (!verify) {
    EXPECT_TRUE(line["picture_code"].isNull()) << label;
  }
}

TEST_F(MixedTree, JsonLinesAgreeWithVxpngFileByFile) {
  for (bool verify : {false, true}) {
    std::vector<std::string> args = {"a", "b"};
    if (verify) args.push_back("--verify");
    const ToolRun run = RunScan(args, dir_.path());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), expected_paths_.size()) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Json::Value line = ParseJson(lines[i]);
      const std::string& path = expected_paths_[i];
      ASSERT_EQ(line["path"].asString(), path);
      const VxpngResult vxpng = RunVxpngOnCopy(dir_ / path);
      ExpectAgreesWithVxpng(line, vxpng, verify, path + (verify ? " --verify" : ""));
      if (vxpng.status != 0) continue;
      // Every record the document holds, node for node; none other.
      Json::Value expected(Json::objectValue);
      for (const Json::Value& group : vxpng.document["VXPNG"])
        for (const std::string& key : group.getMemberNames())
          if (!group[key].isString()) expected[key] = group[key];
      EXPECT_EQ(line["records"], expected) << path;
    }
  }
  // The damaged picture: ok from records alone, the library's code with --verify.
  EXPECT_NE(RunScan({"b/damaged.png"}, dir_.path()).out.find("\"status\":\"ok\""),
            std::string::npos);
  const std::string verified = RunScan({"--verify", "b/damaged.png"}, dir_.path()).out;
  EXPECT_NE(verified.find("\"code\":-6,"), std::string::npos);
  EXPECT_NE(verified.find("\"picture_code\":-6,"), std::string::npos);
}

TEST_F(MixedTree, CsvCellsAreTheDocumentsValues) {
  const ToolRun run = RunScan({"--format", "csv", "."}, dir_.path());
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
  const std::vector<vxtools::ScanColumn>& columns = vxtools::ScanColumns();
  ASSERT_EQ(rows.size(), 1 + expected_paths_.size());
  ASSERT_EQ(rows[0].size(), columns.size());
  EXPECT_EQ(rows[0][0], "path");
  EXPECT_EQ(rows[0][columns.size() - 1], "DISTORTION_INFO.disto_data.t2");
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), columns.size()) << i;
    EXPECT_EQ(row[0], "./" + expected_paths_[i - 1]);
    const VxpngResult vxpng = RunVxpngOnCopy(dir_ / expected_paths_[i - 1]);
    if (row[1] != "ok") {
      // A file that is there has its size and time, annotated or not; a
      // damaged file's place only when the load could give it; a PNG
      // without records its picture header.
      const bool plain = row[1] == "not-annotated";
      for (size_t c = 4; c < row.size(); ++c) {
        if (columns[c].name == "file_size" || columns[c].name == "mtime_ns") continue;
        if (columns[c].name.rfind("damage", 0) == 0 && row[1] == "error") continue;
        if (plain && c < 8) continue;
        EXPECT_EQ(row[c], "") << row[0] << " " << columns[c].name;
      }
      if (plain) {
        EXPECT_EQ(std::vector<std::string>(row.begin() + 4, row.begin() + 8),
                  (std::vector<std::string>{"32", "32", "16", "0"}));
      }
      size_t damage = 0;
      while (damage < columns.size() && columns[damage].name != "damage") ++damage;
      ASSERT_LT(damage, columns.size());
      if (row[2] == "-5" || row[2] == "-6") {
        EXPECT_NE(row[damage], "") << row[0];
      }
      continue;
    }
    EXPECT_EQ(row[2], "0");
    EXPECT_EQ(row[3], "");
    if (vxpng.status != 0) continue;  // the damaged picture
    std::map<std::string, Json::Value> nodes;
    for (const Json::Value& group : vxpng.document["VXPNG"])
      for (const std::string& key : group.getMemberNames()) nodes[key] = group[key];
    for (size_t c = vxtools::kEntryColumnCount; c < columns.size(); ++c) {
      const vxtools::ScanColumn& column = columns[c];
      const Json::Value& node = nodes[column.record->key];
      if (node.isString()) {  // missing record: empty cells
        EXPECT_EQ(row[c], "") << column.name;
        continue;
      }
      const Json::Value& value = column.field->object
                                     ? node[column.field->object][column.field->key]
                                     : node[column.field->key];
      std::string expected = value.isString() ? value.asString()
                             : value.isNull() ? "NaN"
                                              : vxtools::DocumentNumber(value);
      EXPECT_EQ(row[c], expected) << row[0] << " " << column.name;
    }
  }
  // The NaN, the large real and the wrong-length record of the partial file.
  EXPECT_NE(run.out.find(",NaN,1.0000000150474662e+30,-0.10000000149011612,"), std::string::npos)
      << run.out;
}

TEST_F(MixedTree, ThreadCountsGiveTheSameBytes) {
  // Enough files to wrap the window of finished entries several times.
  mkdir((dir_ / "many").c_str(), 0755);
  const std::string full = ReadFileBytes(dir_ / "a/full.png");
  const std::string damaged = DamagedImagePng();
  // Under --verify each seventh file, from 3 to 297, fails while its neighbours pass, so 43 errors
  // are spread among the 300. Files that take unequal work may finish out of order, and the output
  // must not show it.
  for (int i = 0; i < 300; ++i)
    WriteFileBytes(dir_ / ("many/" + std::to_string(i) + ".png"), i % 7 == 3 ? damaged : full);
  for (const char* format : {"jsonl", "csv"}) {
    const ToolRun one = RunScan({"-j", "1", "--verify", "--format", format, "."}, dir_.path());
    const ToolRun two = RunScan({"-j2", "--verify", "--format", format, "."}, dir_.path());
    const ToolRun eight = RunScan({"--jobs=8", "--verify", "--format", format, "."}, dir_.path());
    // 300 files here and the 8 of the fixture make 308 entries, plus the CSV header. Wrapping
    // "csv" in std::string compares the texts; two plain pointers would compare addresses.
    EXPECT_EQ(Lines(one.out).size(), (format == std::string("csv") ? 1u : 0u) + 308u);
    EXPECT_EQ(one.out, two.out) << format;
    EXPECT_EQ(one.out, eight.out) << format;
  }
}

#ifndef _WIN32
// Every file and directory below `root`, with size and modification time.
std::string TreeSnapshot(const std::string& root) {
  // The mode is printed too. Access times are left out, since reading a file may change them; a
  // file created or removed shows as a line of its own.
  return RunProgram("/usr/bin/find", {root, "-printf", "%p %s %T@ %m\n"}).out;
}

TEST_F(MixedTree, WalkOrderFromListAndNoFileTouched) {
  // A link to a directory is not followed; a link to a file is taken.
  ASSERT_EQ(symlink("a", (dir_ / "b/link-to-a").c_str()), 0);
  ASSERT_EQ(symlink("../a/full.png", (dir_ / "b/link.png").c_str()), 0);
  const std::string before = TreeSnapshot(dir_.path());
  const ToolRun walked = RunScan({"--format", "csv", "."}, dir_.path());
  const ToolRun listed = RunShell(
      "printf 'b/text.png\\n\\na\\nmissing.png\\n' | scan --format csv b/plain.png --from -",
      dir_.path());
  EXPECT_EQ(TreeSnapshot(dir_.path()), before);

  std::vector<std::string> paths;
  for (const auto& row : ParseCsv(walked.out)) paths.push_back(row[0]);
  std::vector<std::string> expected = {"path"};
  for (const std::string& p : expected_paths_) expected.push_back("./" + p);
  expected.insert(expected.begin() + 4, "./b/link.png");
  EXPECT_EQ(paths, expected);

  paths.clear();
  for (const auto& row : ParseCsv(listed.out))
    paths.push_back(row[0] + " " + row[1] + " " + row[2]);
  EXPECT_EQ(paths, (std::vector<std::string>{"path status code", "b/plain.png not-annotated ",
                                             "b/text.png not-png ", "a/deeper/none.PNG ok 0",
                                             "a/full.png ok 0", "missing.png error -11"}));
  EXPECT_EQ(listed.exit_status, 1);
}
#endif

// The scanner writes record nodes itself, for speed; they must be the
// document writer's text to the byte, whatever the record bytes are.
TEST(ScanWriters, RecordNodesAreTheDocumentWritersText) {
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  const float specials[] = {NAN, INFINITY, -INFINITY, 40.0f, -0.0f, 1e-45f, 3.4e38f, 0.1f};
  for (int round = 0; round < 200; ++round) {
    for (int id = 0; id < static_cast<int>(vxtools::kRecordCount); ++id) {
      const vxtools::RecordLayout& layout = *vxtools::FindRecord(id);
      std::vector<unsigned char> bytes(layout.size);
      // The top eight bits are used because the low bits of this kind of generator repeat after
      // very few steps.
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(next() >> 24);
      if (round % 2) {  // readable texts with quotes, escapes and UTF-8
        const char* texts[] = {"a\"b,c", "tab\there\n", "caf\xc3\xa9", "\xff\xfe bad", "\x01\x7f"};
        for (size_t f = 0; f < layout.field_count; ++f) {
          const vxtools::FieldLayout& field = layout.fields[f];
          if (field.kind == vxtools::FieldKind::kF32) {
            const float v = specials[next() % 8];
            std::memcpy(&bytes[field.offset], &v, 4);
          } else if (field.kind == vxtools::FieldKind::kText) {
            const std::string t = texts[next() % 5];
            // The terminating zero is copied if it fits, and the random bytes behind it stay, so
            // both writers must stop at the zero. In a 4-byte slot the five characters a"b,c are
            // cut to a"b, with no zero at all. Sized texts are left random, length byte included.
            std::memcpy(&bytes[field.offset], t.c_str(),
                        std::min<size_t>(t.size() + 1, field.width));
          }
        }
      }
      const std::string expected = Json::writeString(vxtools::OneLineWriterSettings(),
                                                     vxtools::ReadRecord(layout, bytes.data()));
      ASSERT_EQ(vxtools::RecordJson(layout, bytes.data()), expected)
          << layout.key << " round " << round;
    }
  }
}

// The entry's own members, as both writers give them: nulls (empty CSV
// cells) where the outcome has no value, texts quoted for their format.
TEST(ScanWriters, EntryMembersInBothFormats) {
  const auto entry = [](const char* path, vxtools::ScanStatus status, bool has_code, int code,
                        const char* error, bool has_picture) {
    vxtools::ScanEntry e;
    e.path = path;
    e.status = status;
    e.has_code = has_code;
    e.code = code;
    e.error = error;
    e.has_picture = has_picture;
    e.width = 640;
    e.height = 480;
    e.bit_depth = 16;
    e.color_type = 4;
    return e;
  };
  vxtools::ScanEntry damaged =
      entry("cut.png", vxtools::ScanStatus::kError, true, -5, "damaged", false);
  damaged.has_damage = true;
  damaged.damage = "CRC mismatch";
  damaged.damage_chunk = "vxRC";
  damaged.damage_chunk_index = 2;
  damaged.damage_record = "DEVICE_INFO";
  damaged.damage_offset = 240;
  const std::string no_damage =
      R"("damage":null,"damage_chunk":null,"damage_chunk_index":null,"damage_record":null,)"
      R"("damage_offset":null,"damage_row":null,)";
  const struct {
    vxtools::ScanEntry entry;
    std::string json;
    std::string csv;  // the entry's cells; the record cells follow, empty
  } cases[] = {
      {entry("ok.png", vxtools::ScanStatus::kOk, true, 0, "", true),
       R"({"path":"ok.png","status":"ok","code":0,"error":null,"width":640,"height":480,)"
       R"("bit_depth":16,"color_type":4,"file_size":null,"mtime_ns":null,)" +
           no_damage + R"("picture_code":null,"picture_error":null,"records":{}})",
       "ok.png,ok,0,,640,480,16,4,,,,,,,,,,"},
      {entry("plain.png", vxtools::ScanStatus::kNotAnnotated, false, 0, "not annotated", true),
       R"({"path":"plain.png","status":"not-annotated","code":null,"error":"not annotated","width":640,)"
       R"("height":480,"bit_depth":16,"color_type":4,"file_size":null,"mtime_ns":null,)" +
           no_damage + R"("picture_code":null,"picture_error":null,"records":null})",
       "plain.png,not-annotated,,not annotated,640,480,16,4,,,,,,,,,,"},
      {entry("d/a \"b\",\xc3\xa9.png", vxtools::ScanStatus::kError, true, -11,
             "cannot open, \"gone\"", false),
       R"({"path":"d/a \"b\",\u00e9.png","status":"error","code":-11,"error":"cannot open, \"gone\"",)"
       R"("width":null,"height":null,"bit_depth":null,"color_type":null,"file_size":null,)"
       R"("mtime_ns":null,)" +
           no_damage + R"("picture_code":null,"picture_error":null,"records":null})",
       "\"d/a \"\"b\"\",\xc3\xa9.png\",error,-11,\"cannot open, \"\"gone\"\"\",,,,,,,,,,,,,,"},
      {damaged,
       R"({"path":"cut.png","status":"error","code":-5,"error":"damaged","width":null,"height":null,)"
       R"("bit_depth":null,"color_type":null,"file_size":null,"mtime_ns":null,"damage":"CRC mismatch",)"
       R"("damage_chunk":"vxRC",)"
       R"("damage_chunk_index":2,"damage_record":"DEVICE_INFO","damage_offset":240,"damage_row":null,)"
       R"("picture_code":null,"picture_error":null,"records":null})",
       "cut.png,error,-5,damaged,,,,,,,CRC mismatch,vxRC,2,DEVICE_INFO,240,,,"},
  };
  const size_t record_columns = vxtools::ScanColumns().size() - vxtools::kEntryColumnCount;
  for (const auto& c : cases) {
    EXPECT_EQ(vxtools::JsonLine(c.entry), c.json + "\n");
    EXPECT_EQ(vxtools::CsvRow(c.entry), c.csv + std::string(record_columns, ',') + "\n");
  }
}

// The spreadsheet-safe form marks a text cell a spreadsheet would run as a
// formula with a leading apostrophe, inside quotes; every other cell, and
// the default form, stay exact.
TEST(ScanWriters, SafeCsvCellsNeverStartLikeAFormula) {
  const struct {
    std::string text;
    std::string exact;
    std::string safe;
  } cells[] = {
      {"=cmd|' /C calc'!A0", "=cmd|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\""},
      {"=1+1.png", "=1+1.png", "\"'=1+1.png\""},
      {"+1", "+1", "\"'+1\""},
      {"-2", "-2", "\"'-2\""},
      {"@SUM(A1)", "@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\tx", "\"'\tx\""},
      {"\rx", "\"\rx\"", "\"'\rx\""},
      {"=\"a\",b", "\"=\"\"a\"\",b\"", "\"'=\"\"a\"\",b\""},
      {"a=1", "a=1", "a=1"},
      {" =1", " =1", " =1"},
      {"'=1", "'=1", "'=1"},
      {"", "", ""},
  };
  for (const auto& c : cells) {
    SCOPED_TRACE(c.text);
    std::string exact, safe;
    vxtools::AppendCsvCell(&exact, c.text);
    vxtools::AppendCsvCell(&safe, c.text, true);
    EXPECT_EQ(exact, c.exact);
    EXPECT_EQ(safe, c.safe);
  }
  // Numbers are never marked: a negative real or code stays a number.
  vxtools::ScanEntry entry;
  entry.path = "-x.png";
  entry.status = vxtools::ScanStatus::kError;
  entry.has_code = true;
  entry.code = -11;
  entry.error = "-";
  // The entry's empty cells after error, then the records'.
  const std::string empty(vxtools::ScanColumns().size() - 4, ',');
  EXPECT_EQ(vxtools::CsvRow(entry, true), "\"'-x.png\",error,-11,\"'-\"" + empty + "\n");
  EXPECT_EQ(vxtools::CsvRow(entry), "-x.png,error,-11,-" + empty + "\n");
}

// A record text shown outside a scan (a cell, then its JSON value) is the
// JSON the scan's line writes for the record's own bytes: escapes, bytes
// that are not UTF-8 and quotes alike.
TEST(ScanWriters, RecordTextCellJsonIsTheLinesJson) {
  const std::vector<std::string> raws = {
      "plain", "caf\xc3\xa9", "bad \xff\xfe", "q\"b\\s", "\x01ctl", "", "\xe2\x82"};
  for (const std::string& raw : raws) {
    SCOPED_TRACE(raw);
    vxtools::ScanCell cell;
    cell.missing = false;
    cell.text = vxtools::ShownText(raw);
    EXPECT_EQ(vxtools::CellJson(vxtools::ColumnType::kText, cell),
              Json::writeString(vxtools::OneLineWriterSettings(), Json::Value(raw)));
  }
  // Numbers and missing cells: as the line and the row write them.
  struct Case {
    vxtools::ColumnType type;
    vxtools::ScanCell cell;
    const char* json;
    const char* csv;
  };
  vxtools::ScanCell nan, real, integer, missing;
  nan.missing = real.missing = integer.missing = false;
  nan.real = std::nan("");
  real.real = 0.1f;
  integer.integer = -4294967296;
  const std::vector<Case> cases = {
      {vxtools::ColumnType::kReal, nan, "null", "NaN"},
      {vxtools::ColumnType::kReal, real, "0.10000000149011612", "0.10000000149011612"},
      {vxtools::ColumnType::kInteger, integer, "-4294967296", "-4294967296"},
      {vxtools::ColumnType::kText, missing, "null", ""},
  };
  for (const Case& c : cases) {
    std::string csv;
    vxtools::AppendCsvValue(&csv, c.type, c.cell);
    EXPECT_EQ(vxtools::CellJson(c.type, c.cell), c.json);
    EXPECT_EQ(csv, c.csv);
  }
}

TEST(ScanTool, MissingPathIsAnErrorWhereVxpngSaysNotAnnotated) {
  ScratchDir dir;
  const ToolRun run = RunScan({dir / "gone.png"});
  EXPECT_EQ(run.exit_status, 1);
  const Json::Value line = ParseJson(run.out);
  EXPECT_EQ(line["status"], "error");
  EXPECT_EQ(line["code"], -11);
  EXPECT_EQ(line["error"], "No such file or directory");
  // vxpng gives a missing file the status that ExpectAgreesWithVxpng reads as not-annotated. A
  // missing path would fail that comparison, so it is tested here on its own.
  EXPECT_EQ(RunVxpng({dir / "gone.png"}).exit_status, 240);
}

TEST(ScanTool, ExitStatuses) {
  ScratchDir dir;
  WriteAnnotatedPng(dir / "one.png", PatternPicture(3, 2, 8, 0), FullRecordSet());
  WriteAnnotatedPng(dir / "two.png", PatternPicture(3, 2, 8, 0), {});
  EXPECT_EQ(RunScan({dir.path()}).exit_status, 0);
#ifndef _WIN32
  const ToolRun empty_list = RunShell("scan --format csv --from - < /dev/null");
  EXPECT_EQ(empty_list.exit_status, 0);
  EXPECT_EQ(Lines(empty_list.out).size(), 1u);  // the header alone
  // A listed name holding a NUL byte would name the file before the NUL:
  // the list is refused at that line, after the rows before it.
  const ToolRun nul_line =
      RunShell("printf 'one.png\\ntwo.png\\0x\\n' | scan --format csv --from -", dir.path());
  EXPECT_EQ(nul_line.exit_status, 2);
  EXPECT_EQ(Lines(nul_line.out).size(), 2u);  // the header and one.png
  EXPECT_NE(nul_line.err.find("cannot read --from file -: line 2 holds a NUL byte"),
            std::string::npos)
      << nul_line.err;
#endif

  struct Usage {
    std::vector<std::string> args;
  };
  for (const Usage& bad : std::vector<Usage>{{{}},
                                             {{"--format", "xml", "x"}},
                                             {{"-j", "0", "x"}},
                                             {{"-j"}},
                                             {{"--bogus", "x"}},
                                             {{"--format", "jsonl", "--csv-safe", "x"}},
                                             {{"--csv-safe", "--format=jsonl", "x"}},
                                             {{"--from", dir / "none"}}}) {
    const ToolRun run = RunScan(bad.args);
    EXPECT_EQ(run.exit_status, 2) << (bad.args.empty() ? "" : bad.args[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("vxpng-scan: "), std::string::npos);
  }
  const ToolRun help = RunScan({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("Usage: vxpng-scan"), std::string::npos);
}

#ifndef _WIN32
// Lays out `root`/D/D/.../`file` level by level from open descriptors, so
// that the whole path may be longer than the system lets a call take (4096
// bytes on Linux); returns that path.
std::string DeepPath(const std::string& root, size_t levels, const std::string& file) {
  const std::string level(200, 'd');
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  std::string path = root;
  for (size_t i = 0; i < levels && fd >= 0; ++i) {
    EXPECT_EQ(mkdirat(fd, level.c_str(), 0700), 0);
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + level;
  }
  EXPECT_GE(fd, 0);
  const std::string bytes = ReadFileBytes(root + "/../picture.png");
  const int out = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(out, 0);
  EXPECT_EQ(write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(out);
  close(fd);
  return path + "/" + file;
}

// A walked path the system cannot take is an error row naming it, with the
// reason, and the scan's status says so: never a file silently left out.
TEST(ScanTool, PathTooLongForTheSystemIsAnErrorRow) {
  const struct {
    const char* what;
    size_t levels;  // of 200-byte directory names
  } cases[] = {
      {"the file's path", 20},     // the directories' paths fit
      {"a directory's path", 24},  // the walk reaches no further
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteAnnotatedPng(dir / "picture.png", PatternPicture(3, 2, 8, 0), FullRecordSet());
    const std::string root = dir / "t";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_LT(root.size() + 201 * 20, 4096u) << "a scratch directory this deep leaves no case";
    const std::string deep = DeepPath(root, c.levels, std::string(100, 'f') + ".png");
    // The first path along it that the system refuses (4096 bytes with
    // the terminating zero).
    std::string expected = deep;
    for (size_t at = root.size() + 1; at < deep.size(); at = deep.find('/', at + 1)) {
      if (at >= 4096) {
        expected = deep.substr(0, at);
        break;
      }
    }
    const ToolRun run = RunScan({"--format", "csv", root});
    EXPECT_EQ(run.exit_status, 1);
    const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;  // the header and the row
    EXPECT_EQ(rows[1][0], expected);
    EXPECT_EQ(rows[1][1], "error");
    EXPECT_EQ(rows[1][2], "-11");
    EXPECT_EQ(rows[1][3], "cannot examine path: File name too long");
    EXPECT_EQ(run.err, "");
  }
  // Given as an argument, such a path is a file that cannot be opened.
  const std::string given = "./" + std::string(5000, 'f') + ".png";
  const ToolRun run = RunScan({"--format", "csv", given});
  EXPECT_EQ(run.exit_status, 1);
  const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  EXPECT_EQ(std::vector<std::string>(rows[1].begin(), rows[1].begin() + 4),
            (std::vector<std::string>{given, "error", "-11", "File name too long"}));
}

TEST(ScanTool, OutputFailuresAreNeverSuccess) {
  ScratchDir dir;
  const std::string png = dir / "f.png";
  WriteAnnotatedPng(png, PatternPicture(3, 2, 8, 0), FullRecordSet());
  std::string args;
  for (int i = 0; i < 2000; ++i) args += " f.png";
  // A reader that leaves early: a quiet stop with the usual status of the
  // entries written, nothing on stderr (a file that is no PNG makes it 1).
  WriteFileBytes(dir / "text.png", "not a picture\n");
  struct Piped {
    std::string args;
    std::string status;
  } piped_cases[] = {{args, "0\n"},
                     {" text.png" + args, "1\n"},
                     {" --format csv" + args, "0\n"},
                     {" --help", "0\n"}};
  for (const Piped& c : piped_cases) {
    const ToolRun piped =
        RunShell("scan" + c.args + " | head -c 1 >/dev/null; echo ${PIPESTATUS[0]}", dir.path());
    EXPECT_EQ(piped.out, c.status) << c.args.substr(0, 20);
    EXPECT_EQ(piped.err, "") << c.args.substr(0, 20);
  }
  // A full disk: a message and status 3.
  const ToolRun full = RunShell("scan" + args + " > /dev/full", dir.path());
  EXPECT_EQ(full.exit_status, 3);
  EXPECT_EQ(full.err, "vxpng-scan: cannot write standard output: No space left on device\n");
}
#endif

}  // namespace
