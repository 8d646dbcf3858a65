// Drives the built vxpng-annotate as a user would: documents vxpng printed
// come back byte for byte and the rest of the PNG is kept.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "png_support/shared_data.h"
#include "records/record_table.h"
#include "support/annotated_file.h"
#include "support/png_chunks.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "vxpng.h"

namespace {

const std::string kSource = VXPNG_SOURCE_DIR;
const std::string kSample = kSource + "/samples/sample.png";
const std::string kSampleDocument = kSource + "/samples/sample-records.json";

struct Chunk {
  std::string type;
  std::string data;
  std::string whole;  // length, type, data and CRC as stored
};

// The chunks of a PNG datastream; fails the test on a malformed one.
std::vector<Chunk> ReadChunks(const std::string& png) {
  std::vector<Chunk> chunks;
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "no PNG signature";
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    const size_t length = size_t{p[0]} << 24 | size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3];
    if (at + 12 + length > png.size()) break;
    chunks.push_back(
        {png.substr(at + 4, 4), png.substr(at + 8, length), png.substr(at, 12 + length)});
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size()) << "bytes after the last whole chunk";
  return chunks;
}

bool IsAnnotation(const Chunk& c) { return c.type == "vxHD" || c.type == "vxRC"; }

// The records of an annotated PNG by identifier.
std::map<int, std::string> RecordsOf(const std::string& png) {
  std::map<int, std::string> records;
  for (const Chunk& c : ReadChunks(png))
    if (c.type == "vxRC") records[static_cast<unsigned char>(c.data[0])] = c.data.substr(1);
  return records;
}

std::map<int, std::string> RecordsOf(const std::vector<RecordBytes>& set) {
  std::map<int, std::string> records;
  for (const RecordBytes& r : set) records[r.id] = std::string(r.bytes.begin(), r.bytes.end());
  return records;
}

// What vxpng writes as NAME.json for `png` (a copy is made in `dir`).
std::string PrintedDocument(const ScratchDir& dir, const std::string& png_bytes) {
  WriteFileBytes(dir / "printed.png", png_bytes);
  ToolRun run = RunVxpng({dir / "printed.png"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  return ReadFileBytes(dir / "printed.json");
}

std::string FixturePng(const ScratchDir& dir, const std::vector<RecordBytes>& records) {
  WriteAnnotatedPng(dir / "fixture.png", PatternPicture(7, 5, 16, 0), records);
  return ReadFileBytes(dir / "fixture.png");
}

// Records built from the table, each field set by `set(field, index, record)`
// with the field's index across all records.
std::vector<RecordBytes> RecordsFromTable(
    const std::function<void(const vxtools::FieldLayout&, size_t, RecordBytes&)>& set) {
  std::vector<RecordBytes> records;
  size_t index = 0;
  for (size_t id = 0; id < vxtools::kRecordCount; ++id) {
    const vxtools::RecordLayout& layout = *vxtools::FindRecord(static_cast<int>(id));
    RecordBytes record(static_cast<uint32_t>(id), layout.size);
    for (size_t i = 0; i < layout.field_count; ++i) set(layout.fields[i], index++, record);
    records.push_back(record);
  }
  return records;
}

// The longest prefix of `text` that fits `width` bytes without splitting a
// UTF-8 sequence.
std::string FitUtf8(const std::string& text, size_t width) {
  size_t n = std::min(text.size(), width);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

void SetText(const vxtools::FieldLayout& f, RecordBytes& r, const std::string& text) {
  r.Text(f.offset, text);
  if (f.kind == vxtools::FieldKind::kSizedText)
    r.Bytes(f.offset - 1u, {static_cast<uint8_t>(text.size())});
}

// Integers at their extremes, texts filling their slots exactly, floats at
// the edges of their range.
std::vector<RecordBytes> ExtremeRecords() {
  const float floats[] = {FLT_MAX, -FLT_MAX, std::numeric_limits<float>::denorm_min(), -0.0f,
                          1.17549435e-38f};
  return RecordsFromTable([&](const vxtools::FieldLayout& f, size_t i, RecordBytes& r) {
    using K = vxtools::FieldKind;
    switch (f.kind) {
      case K::kText:
      case K::kSizedText: {
        const std::string pool = "\"quoted\\path/ {x: 1}, \\u0041 and more text than any slot";
        SetText(f, r, pool.substr(i % 7, f.width));
        break;
      }
      case K::kU8:
        r.Bytes(f.offset, {0xFF});
        break;
      case K::kU16:
        r.U16(f.offset, 0xFFFF);
        break;
      case K::kI32:
        r.I32(f.offset, i % 2 ? INT32_MIN : INT32_MAX);
        break;
      case K::kU32:
        r.U32(f.offset, UINT32_MAX);
        break;
      case K::kF32:
        r.F32(f.offset, floats[i % 5]);
        break;
      case K::kVersion:
        r.U32(f.offset, UINT32_MAX);
        break;
    }
  });
}

// NaN and the infinities, zero integers, empty texts.
std::vector<RecordBytes> SpecialFloatRecords() {
  const float floats[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  return RecordsFromTable([&](const vxtools::FieldLayout& f, size_t i, RecordBytes& r) {
    if (f.kind == vxtools::FieldKind::kF32) r.F32(f.offset, floats[i % 3]);
  });
}

// Texts beyond ASCII: accents, CJK, a character outside the BMP (a
// surrogate pair in JSON), control characters; floats such as 0.1f.
std::vector<RecordBytes> NonAsciiRecords() {
  const std::string pool[] = {
      "caf\xC3\xA9 cr\xC3\xA8me", "\xE6\xB7\xB1\xE5\xBA\xA6\xE7\x9B\xB8\xE6\xA9\x9F",
      "smile \xF0\x9F\x98\x80!", "tab\there\x01\x1F\x7F", "line\nfeed \xC2\xB5m"};
  return RecordsFromTable([&](const vxtools::FieldLayout& f, size_t i, RecordBytes& r) {
    using K = vxtools::FieldKind;
    if (f.kind == K::kText || f.kind == K::kSizedText) SetText(f, r, FitUtf8(pool[i % 5], f.width));
    if (f.kind == K::kF32) r.F32(f.offset, 0.1f * static_cast<float>(i + 1));
    if (f.kind == K::kVersion) r.U32(f.offset, 0x0A000103);
  });
}

std::vector<RecordBytes> SomeOf(std::vector<RecordBytes> set, std::vector<uint32_t> ids) {
  std::vector<RecordBytes> kept;
  for (const RecordBytes& r : set)
    if (std::find(ids.begin(), ids.end(), r.id) != ids.end()) kept.push_back(r);
  return kept;
}

// The hand-made full set holds every catalogue record at its table size,
// so the round trips below cover a record added to the tables.
TEST(Annotate, FullRecordSetCoversTheCatalogue) {
  std::map<int, std::string> full = RecordsOf(FullRecordSet());
  ASSERT_EQ(full.size(), size_t{VXPNG_RECORD_COUNT});
  for (int id = 0; id < VXPNG_RECORD_COUNT; ++id) {
    const vxtools::RecordLayout* layout = vxtools::FindRecord(id);
    ASSERT_NE(layout, nullptr) << id;
    EXPECT_EQ(full[id].size(), layout->size) << layout->key;
  }
}

TEST(Annotate, DocumentsVxpngPrintedComeBackByteForByte) {
  // The full set's name length (11) is shorter than the text stored after
  // it; the writer zeroes what the reader does not read.
  std::vector<RecordBytes> full = FullRecordSet();
  std::vector<RecordBytes> full_stored = full;
  for (RecordBytes& r : full_stored)
    if (r.id == 8) r.Fill(17, 3, 0);
  struct Row {
    const char* name;
    std::vector<RecordBytes> records;
    std::vector<RecordBytes> stored;
  };
  const Row rows[] = {
      {"full record set", full, full_stored},
      {"extremes", ExtremeRecords(), ExtremeRecords()},
      {"NaN and infinities", SpecialFloatRecords(), SpecialFloatRecords()},
      {"non-ASCII texts", NonAsciiRecords(), NonAsciiRecords()},
      {"some records missing", SomeOf(full, {8, 1, 13, 6, 12}),
       SomeOf(full_stored, {8, 1, 13, 6, 12})},
      {"no records", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    const std::string doc = PrintedDocument(dir, FixturePng(dir, row.records));
    WriteFileBytes(dir / "doc.json", doc);
    // IN carries other records already; they must all be replaced.
    WriteAnnotatedPng(dir / "in.png", PatternPicture(9, 4, 8, 2), ExtremeRecords());

    ToolRun run = RunAnnotate({dir / "in.png", dir / "doc.json", dir / "out.png"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const std::string out = ReadFileBytes(dir / "out.png");
    EXPECT_EQ(PrintedDocument(dir, out), doc);
    EXPECT_EQ(RecordsOf(out), RecordsOf(row.stored));
  }
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
  return value;
}

TEST(Annotate, HandEditedValuesAreStoredAsTheNearestFloat) {
  ScratchDir dir;
  Json::Value doc = ParseJson(ReadFileBytes(kSampleDocument));
  Json::Value& external = doc["VXPNG"][4]["EXTERNAL_INFO"];
  external["rx"] = 0.1;
  external["ry"] = -3;                               // an integer in a float field
  external["rz"] = 16777217.0;                       // halfway between two floats: to even
  WriteFileBytes(dir / "doc.json", WriteJson(doc));  // one line, no indentation
  WriteFileBytes(dir / "in.png", PlainPng(32, 32, 8, 0));
  ToolRun run = RunAnnotate({dir / "in.png", dir / "doc.json", dir / "out.png"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  Json::Value printed = ParseJson(PrintedDocument(dir, ReadFileBytes(dir / "out.png")));
  EXPECT_EQ(printed["VXPNG"][4]["EXTERNAL_INFO"]["rx"].asDouble(), double{0.1f});
  EXPECT_EQ(printed["VXPNG"][4]["EXTERNAL_INFO"]["ry"].asDouble(), -3.0);
  EXPECT_EQ(printed["VXPNG"][4]["EXTERNAL_INFO"]["rz"].asDouble(), 16777216.0);
  external["rx"] = double{0.1f};
  external["ry"] = -3.0;
  external["rz"] = 16777216.0;
  EXPECT_EQ(printed, doc);
}

TEST(Annotate, SampleDocumentIsWhatVxpngPrintsForTheSample) {
  ScratchDir dir;
  EXPECT_EQ(PrintedDocument(dir, ReadFileBytes(kSample)), ReadFileBytes(kSampleDocument));
  // Its own document writes the sample's annotation chunks exactly.
  ToolRun run = RunAnnotate({kSample, kSampleDocument, dir / "again.png"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_TRUE(ReadFileBytes(dir / "again.png") == ReadFileBytes(kSample));
}

// A document may leave records out, as one written before a record was
// added does: a record key left out, a record given as null, an empty group
// node and the groups after a shorter group array are absent records, and
// the file is the one the document giving them as "" writes.
TEST(Annotate, RecordsLeftOutOfTheDocumentAreAbsent) {
  struct Row {
    const char* name;
    std::function<void(Json::Value&)> leave_out;  // applied to the sample document
    std::vector<std::string> absent;              // the records it leaves out
  };
  std::vector<std::string> all;
  std::vector<std::string> after_six;
  for (size_t g = 0; g < vxtools::kGroupCount; ++g)
    for (size_t i = 0; i < vxtools::kGroups[g].record_count; ++i) {
      all.push_back(vxtools::kGroups[g].records[i]->key);
      if (g >= 6) after_six.push_back(vxtools::kGroups[g].records[i]->key);
    }
  const Row rows[] = {
      {"a record key left out",
       [](Json::Value& d) { d["VXPNG"][1].removeMember("TOF_DEVICE_INFO"); },
       {"TOF_DEVICE_INFO"}},
      {"a record given as null",
       [](Json::Value& d) { d["VXPNG"][4]["EXTERNAL_INFO"] = {}; },
       {"EXTERNAL_INFO"}},
      {"an empty group node",
       [](Json::Value& d) { d["VXPNG"][2] = Json::objectValue; },
       {"IR_SENSOR_INFO", "TOF_IR_SENSOR_INFO"}},
      {"six groups", [](Json::Value& d) { d["VXPNG"].resize(6); }, after_six},
      {"no groups", [](Json::Value& d) { d["VXPNG"] = Json::arrayValue; }, all},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    Json::Value short_doc = ParseJson(ReadFileBytes(kSampleDocument));
    Json::Value full_doc = short_doc;
    row.leave_out(short_doc);
    for (const std::string& key : row.absent)
      for (Json::Value& group : full_doc["VXPNG"])
        if (group.isMember(key)) group[key] = "";
    WriteFileBytes(dir / "short.json", WriteJson(short_doc));
    WriteFileBytes(dir / "full.json", WriteJson(full_doc));
    ToolRun run = RunAnnotate({kSample, dir / "short.json", dir / "short.png"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    run = RunAnnotate({kSample, dir / "full.json", dir / "full.png"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::string out = ReadFileBytes(dir / "short.png");
    EXPECT_TRUE(out == ReadFileBytes(dir / "full.png"));
    EXPECT_EQ(RecordsOf(out).size(), vxtools::kRecordCount - row.absent.size());
  }
}

TEST(Annotate, GeneratorRemakesTheSample) {
  ScratchDir dir;
  ToolRun run = RunProgram(VXPNG_MAKE_SAMPLE, {kSampleDocument, dir / "made.png"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // Compared decoded, so that another zlib's compression does not matter.
  WriteFileBytes(dir / "shipped.png", ReadFileBytes(kSample));
  ASSERT_EQ(RunVxpng({dir / "shipped.png"}).exit_status, 0);
  ASSERT_EQ(RunVxpng({dir / "made.png"}).exit_status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "made.json"), ReadFileBytes(kSampleDocument));
  const std::string map = ReadFileBytes(dir / "made.raw");
  EXPECT_EQ(map.size(), 640u * 480u * 2u);
  EXPECT_TRUE(map == ReadFileBytes(dir / "shipped.raw"));
  EXPECT_LT(ReadFileBytes(kSample).size(), 512u * 1024u);
}

TEST(Annotate, PngSuiteImagesKeepEveryOtherChunk) {
  VXTEST_NEED_PNGSUITE();
  const std::string suite = vxtest::pngsuite_dir();
  ScratchDir dir;
  size_t images = 0;
  for (const std::string& name : ListDir(suite)) {
    // x* images are deliberately corrupt.
    if (name[0] == 'x' || name.size() < 4 || name.substr(name.size() - 4) != ".png") continue;
    SCOPED_TRACE(name);
    ++images;
    const std::string in = ReadFileBytes(suite + "/" + name);
    ToolRun run = RunAnnotate({suite + "/" + name, kSampleDocument, dir / name});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<Chunk> in_chunks = ReadChunks(in);
    // The annotation goes right before the first IDAT.
    std::vector<std::string> expected_types, types;
    for (const Chunk& c : in_chunks) {
      if (c.type == "IDAT" &&
          std::count(expected_types.begin(), expected_types.end(), "IDAT") == 0) {
        expected_types.push_back("vxHD");
        expected_types.insert(expected_types.end(), vxtools::kRecordCount, "vxRC");
      }
      expected_types.push_back(c.type);
    }
    std::vector<Chunk> kept;
    for (const Chunk& c : ReadChunks(ReadFileBytes(dir / name))) {
      types.push_back(c.type);
      if (!IsAnnotation(c)) kept.push_back(c);
    }
    EXPECT_EQ(types, expected_types);
    ASSERT_EQ(kept.size(), in_chunks.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(kept[i].whole == in_chunks[i].whole) << i;
  }
  EXPECT_GT(images, 100u);
  // vxpng reads the records back from images of several kinds.
  for (const char* name : {"basn0g16.png", "basi3p04.png", "basn6a08.png"})
    EXPECT_EQ(PrintedDocument(dir, ReadFileBytes(dir / name)), ReadFileBytes(kSampleDocument))
        << name;
}

}  // namespace
