// The record formatters, seen through the built executable: fields at their
// offsets, widths, signedness and JSON kinds, and missing records.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/annotated_file.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace {

// What one run of the tool leaves behind: its exit status and console text in one member, the
// written document in the other.
struct Outcome {
  ToolRun tool;
  std::string json;  // the .json file
};

// Writes a small picture carrying the given records, runs the tool on it and collects the results.
// The document is read into a string while the scratch directory is still in scope, so callers can
// use the outcome afterwards.
Outcome RunOn(const std::vector<RecordBytes>& records) {
  ScratchDir dir;
  WriteAnnotatedPng(dir / "r.png", PatternPicture(4, 3, 8, 0), records);
  Outcome run;
  run.tool = RunVxpng({dir / "r.png"});
  run.json = ReadFileBytes(dir / "r.json");
  return run;
}

// A parse failure is recorded with the parser's message but does not stop the test; the caller
// still gets whatever root holds.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
  return root;
}

// Gives the full set minus the first record with this id. An id that is not in the set leaves it
// complete, without an error.
std::vector<RecordBytes> Without(int id) {
  std::vector<RecordBytes> set = FullRecordSet();
  for (auto it = set.begin(); it != set.end(); ++it)
    if (static_cast<int>(it->id) == id) {
      // Erasing invalidates the iterator, so the loop must end here rather than advance it.
      set.erase(it);
      break;
    }
  return set;
}

TEST(Formatters, FullRecordSetMatchesTheGoldenDocument) {
  Outcome run = RunOn(FullRecordSet());
  ASSERT_EQ(run.tool.exit_status, 0) << run.tool.out;
  const std::string golden = ReadFileBytes(VXPNG_TEST_DATA "/full_records.json");
  // Stops before the comparison if the golden text is empty, since an empty result would otherwise
  // match it.
  ASSERT_FALSE(golden.empty());
  // A byte-for-byte match, so key order, indentation and number formatting all count, not just the
  // parsed values.
  EXPECT_EQ(run.json, golden);
  // The console carries the same document between its two banner lines. Whole-text equality also
  // rules out any "not found" message when the set is complete.
  EXPECT_EQ(run.tool.out,
            "Vexlor png version: 1.0.0.0\n"
            "************************* VXPNG Parsing Results *************************\n" +
                golden +
                "\n************************* VXPNG Parsing completed **********************\n");
}

TEST(Formatters, OneRecordOfAPairMissingLeavesItsPartnerIntact) {
  const struct {
    // The group is an index into the VXPNG array, where the two partner records share one element;
    // the other two numbers are record ids.
    int group, present, missing;
    // A null present_key marks the row whose group has a single member and therefore no partner to
    // check.
    const char *present_key, *missing_key, *line;
  } cases[] = {
      {1, 9, 0, "TOF_DEVICE_INFO", "DEVICE_INFO", "Device info node not found..., ret -2\n"},
      {1, 0, 9, "DEVICE_INFO", "TOF_DEVICE_INFO", "TOF device info node not found..., ret -2\n"},
      {2, 1, 13, "IR_SENSOR_INFO", "TOF_IR_SENSOR_INFO",
       "TOF IR sensor info node not found..., ret -2\n"},
      {2, 13, 1, "TOF_IR_SENSOR_INFO", "IR_SENSOR_INFO",
       "IR sensor info node not found..., ret -2\n"},
      {5, 10, 4, "TOF_DRIVER_INFO", "DRIVER_INFO", "Driver info node not found..., ret -2\n"},
      {5, 4, 10, "DRIVER_INFO", "TOF_DRIVER_INFO", "TOF driver info node not found..., ret -2\n"},
      {6, 11, 5, "TOF_ENV_INFO", "ENV_INFO", "ENV info node not found..., ret -2\n"},
      {6, 5, 11, "ENV_INFO", "TOF_ENV_INFO", "TOF ENV info node not found..., ret -2\n"},
      {7, 12, 6, "TOF_DATA_INFO", "DATA_INFO", "Data info node not found..., ret -2\n"},
      {7, 6, 12, "DATA_INFO", "TOF_DATA_INFO", "TOF data info node not found..., ret -2\n"},
      {4, -1, 3, nullptr, "EXTERNAL_INFO", "Extrinsic info node not found..., ret -2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing_key);
    Outcome run = RunOn(Without(c.missing));
    ASSERT_EQ(run.tool.exit_status, 0);
    const std::string banner = "Vexlor png version: 1.0.0.0\n";
    // The report must come directly after the version line, ahead of the document.
    EXPECT_EQ(run.tool.out.substr(0, banner.size() + std::strlen(c.line)), banner + c.line);
    // Searching starts just past the expected line, so a hit would mean that a second record was
    // reported missing as well.
    EXPECT_EQ(run.tool.out.find("not found", banner.size() + std::strlen(c.line)),
              std::string::npos);
    Json::Value group = Parse(run.json)["VXPNG"][c.group];
    // A missing record keeps its key with an empty string as value. Indexing this non-const value
    // with an absent key would insert null, which differs from "", so a dropped key fails here.
    EXPECT_EQ(group[c.missing_key], Json::Value(""));
    if (c.present_key) {
      EXPECT_TRUE(group[c.present_key].isObject());
      // Two members in total: the intact partner and the empty string standing for the missing
      // record.
      EXPECT_EQ(group.size(), 2u);
    } else {
      EXPECT_EQ(group.size(), 1u);
    }
  }
}

TEST(Formatters, RecordOfTheWrongLengthIsReportedAndTheRunGoesOn) {
  std::vector<RecordBytes> set = Without(0);
  // The original record 0 was removed first, so this one is the sole candidate for its id. It is
  // one byte short of the 180 used for that id in the field cases, and gives -3 where an absent
  // record gives -2.
  set.push_back(RecordBytes(0, 179).Text(1, "short"));
  Outcome run = RunOn(set);
  EXPECT_EQ(run.tool.exit_status, 0);
  // The leading newline pins the message to the start of a line.
  EXPECT_NE(run.tool.out.find("\nDevice info node not found..., ret -3\n"), std::string::npos);
  Json::Value root = Parse(run.json);
  EXPECT_EQ(root["VXPNG"][1]["DEVICE_INFO"], Json::Value(""));
  EXPECT_TRUE(root["VXPNG"][1]["TOF_DEVICE_INFO"].isObject());
}

float Nan() { return std::numeric_limits<float>::quiet_NaN(); }
float Inf() { return std::numeric_limits<float>::infinity(); }

// One record with chosen bytes and the text it must produce. Comparing raw text rather than parsed
// JSON also checks escapes, number spelling and indentation, which a parser would hide.
struct FieldCase {
  const char* name;
  RecordBytes record;
  std::vector<std::string> expected;  // text fragments of the .json file
};

// The text is expected to be 21 long because a 22-byte slot starts with one byte that is not part
// of it: in record 2 the text begins at offset 1 and the next figure at offset 22.
const std::string kA21(21, 'A');

std::vector<FieldCase> FieldCases() {
  return {
      {"u8 all ones", RecordBytes(9, 116).Fill(110, 1, 0xFF), {"\"vcsel_num\" : 255"}},
      {"u8 all ones, TOF data type", RecordBytes(12, 36).Fill(0, 1, 0xFF), {"\"data_type\" : 255"}},
      {"u8 all ones, duty cycle", RecordBytes(10, 52).Fill(32, 1, 0xFF), {"\"duty_cycle\" : 255,"}},
      {"u16 all ones",
       RecordBytes(1, 32).Fill(0, 4, 0xFF),
       {"\"width\" : 65535", "\"height\" : 65535"}},
      {"u16 all ones, driver",
       RecordBytes(10, 52).Fill(46, 2, 0xFF).Fill(50, 2, 0xFF),
       {"\"vcsel_driver_ic\" : 65535", "\"illum_power\" : 65535"}},
      {"u32 all ones", RecordBytes(5, 8).Fill(4, 4, 0xFF), {"\"illuminance\" : 4294967295"}},
      {"u32 all ones, wavelength",
       RecordBytes(9, 116).Fill(112, 4, 0xFF),
       {"\"vcsel_waveLength\" : 4294967295"}},
      {"i32 all ones",
       RecordBytes(1, 32).Fill(4, 4, 0xFF),
       {"\"rotation\" : -1", "\"mirror\" : 0"}},
      {"i32 in sub-objects",
       RecordBytes(6, 16).Fill(0, 4, 0xFF).Fill(12, 4, 0xFF),
       {"\"DATA_TYPE\" : \n\t\t\t\t{\n\t\t\t\t\t\"data_type\" : -1\n",
        "\"DATA_PACK_FMT\" : \n\t\t\t\t{\n\t\t\t\t\t\"pack_fmt\" : -1\n"}},
      {"texts with no zero byte stay in their slots",
       RecordBytes(0, 180).Fill(0, 180, 'A'),
       {"\"device\" : \"" + kA21 + "\"", "\"depth_engine\" : \"" + kA21 + "\"",
        "\"model_type\" : 1094795585"}},
      {"text slot full before figures",
       RecordBytes(2, 28).Fill(0, 22, 'B').U16(22, 1).U16(24, 2).U16(26, 3),
       {"\"doe_model\" : \"" + std::string(21, 'B') + "\"", "\"lp_per_block\" : 1",
        "\"wave_length\" : 3"}},
      {"text ends before unread bytes",
       RecordBytes(12, 36).Fill(7, 25, 'C'),
       {"\"depth_version\" : \"" + std::string(21, 'C') + "\""}},
      {"unread byte before a text",
       RecordBytes(4, 36).Bytes(0, {'X'}),
       {"\"firmware_ver\" : \"\""}},
      {"name length 0", RecordBytes(8, 32).Text(6, "abcd"), {"\"name\" : \"\""}},
      {"name length 3", RecordBytes(8, 32).Bytes(5, {3}).Text(6, "abcd"), {"\"name\" : \"abc\""}},
      {"name cut by a zero byte",
       RecordBytes(8, 32).Bytes(5, {10}).Text(6, "ab"),
       {"\"name\" : \"ab\""}},
      {"name length 20",
       RecordBytes(8, 32).Bytes(5, {20}).Fill(6, 22, 'n'),
       {"\"name\" : \"" + std::string(20, 'n') + "\""}},
      {"name length above 20 is cut to 20",
       RecordBytes(8, 32).Bytes(5, {255}).Fill(6, 26, 'n'),
       {"\"name\" : \"" + std::string(20, 'n') + "\""}},
      {"magic of five bytes",
       RecordBytes(8, 32).Fill(0, 5, 'M').Bytes(5, {0}),
       {"\"vxpng_magic\" : \"MMMMM\""}},
      {"version most significant byte first",
       RecordBytes(8, 32).Bytes(28, {4, 3, 2, 1}),
       {"\"version\" : \"1.2.3.4\"", "\"vxpng_magic\" : \"\""}},
      {"version all ones",
       RecordBytes(8, 32).Fill(28, 4, 0xFF),
       {"\"version\" : \"255.255.255.255\""}},
      {"version zero", RecordBytes(8, 32), {"\"version\" : \"0.0.0.0\""}},
      {"NaN and infinities",
       RecordBytes(3, 28).F32(0, Nan()).F32(4, Inf()).F32(8, -Inf()),
       {"\"baseline\" : null", "\"rx\" : 1e+9999", "\"ry\" : -1e+9999"}},
      {"reals widened exactly",
       RecordBytes(3, 28)
           .F32(0, 0.1f)
           .F32(4, 1.0f)
           .F32(8, 3.5f)
           .F32(12, 100.0f)
           .F32(16, -0.0f)
           .F32(20, 1e20f)
           .F32(24, 0.0f),
       {"\"baseline\" : 0.10000000149011612", "\"rx\" : 1.0", "\"ry\" : 3.5", "\"rz\" : 100.0",
        "\"tx\" : -0.0", "\"ty\" : 1.0000000200408773e+20", "\"tz\" : 0.0"}},
      {"distortion coefficients in order",
       RecordBytes(7, 24).F32(4, 1).F32(8, 2).F32(12, 3).F32(16, 4).F32(20, 5),
       {"\"disto_data\" : \n\t\t\t\t{\n\t\t\t\t\t\"k1\" : 1.0,\n\t\t\t\t\t\"k2\" : "
        "2.0,\n\t\t\t\t\t\"k3\" : 5.0,"
        "\n\t\t\t\t\t\"t1\" : 3.0,\n\t\t\t\t\t\"t2\" : 4.0\n"}},
      {"control bytes escaped",
       RecordBytes(2, 28).Text(1, "q\"\\\t\x01\x7f/\n"),
       {"\"doe_model\" : \"q\\\"\\\\\\t\\u0001\x7f/\\n\""}},
      {"UTF-8 text escaped",
       RecordBytes(2, 28).Text(1, "\xC3\xA9\xF0\x9F\x98\x80"),
       {"\"doe_model\" : \"\\u00e9\\ud83d\\ude00\""}},
      {"invalid UTF-8 replaced",
       RecordBytes(2, 28).Text(1, "a\xFF"),
       {"\"doe_model\" : \"a\\ufffd\""}},
  };
}

TEST(Formatters, FieldEdgeCases) {
  for (const FieldCase& c : FieldCases()) {
    SCOPED_TRACE(c.name);
    // The picture carries this record alone, so the others are all absent; the run must still exit
    // with 0.
    Outcome run = RunOn({c.record});
    ASSERT_EQ(run.tool.exit_status, 0) << run.tool.out;
    // Each fragment is searched for independently, so their order in the list does not matter, and
    // a failure prints the whole document.
    for (const std::string& fragment : c.expected)
      EXPECT_NE(run.json.find(fragment), std::string::npos) << fragment << "\nin\n" << run.json;
  }
}

}  // namespace
