// Member paths and values as vxpng-edit, its tables and the Python binding
// take them; and the table reader's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "edit/edit_table.h"
#include "edit/member_value.h"

namespace {

// The record comes before the first dot. A nested member may then be given with its object, joined
// by a slash or a dot, or by its key alone: DEVICE_INFO.model_type must still find the one under
// MODEL_TYPE.
TEST(MemberPath, EachSpellingFindsTheMember) {
  const struct {
    const char* path;
    const char* record;
    const char* object;  // nullptr: a top-level member
    const char* key;
  } cases[] = {
      {"DEVICE_INFO.dev_serial", "DEVICE_INFO", nullptr, "dev_serial"},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "DEVICE_INFO", "MODEL_TYPE", "model_type"},
      {"DEVICE_INFO.MODEL_TYPE.model_type", "DEVICE_INFO", "MODEL_TYPE", "model_type"},
      {"DEVICE_INFO.model_type", "DEVICE_INFO", "MODEL_TYPE", "model_type"},
      {"DISTORTION_INFO.disto_data/k1", "DISTORTION_INFO", "disto_data", "k1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    vxtools::MemberRef member;
    std::string error;
    // ASSERT rather than EXPECT, because the lines below follow the record and field pointers that
    // only a successful lookup fills in.
    ASSERT_TRUE(vxtools::FindMember(c.path, &member, &error)) << error;
    EXPECT_STREQ(member.record->key, c.record);
    if (c.object) {
      EXPECT_STREQ(member.field->object, c.object);
    } else {
      EXPECT_EQ(member.field->object, nullptr);
    }
    EXPECT_STREQ(member.field->key, c.key);
  }
}

// Names are matched with their case, and a stated object must be the right one: model_type alone
// is found, but OTHER/model_type is refused, as is a top-level key placed under MODEL_TYPE.
TEST(MemberPath, WhatNamesNoMemberIsRefusedWithTheMembers) {
  const struct {
    const char* path;
    // Only a part of the expected error; the check searches for it, so the member list need not be
    // spelled out in full.
    const char* message;
  } cases[] = {
      {"NO_SUCH.x", "unknown record 'NO_SUCH'"},
      {"DEVICE_INFO", "'DEVICE_INFO' names no member of DEVICE_INFO (members: device, "},
      {"DEVICE_INFO.", "names no member of DEVICE_INFO"},
      {"DEVICE_INFO.nope", "DEVICE_INFO has no member 'nope' (members: "},
      {"DEVICE_INFO.OTHER/model_type", "DEVICE_INFO has no member 'OTHER/model_type'"},
      {"DEVICE_INFO.MODEL_TYPE/dev_serial", "has no member 'MODEL_TYPE/dev_serial'"},
      {"device_info.dev_serial", "unknown record 'device_info'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    vxtools::MemberRef member;
    std::string error;
    EXPECT_FALSE(vxtools::FindMember(c.path, &member, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The value text, the member, and what the record writer is handed (or the
// refusal), before and after its range check.
TEST(MemberValue, ParsedByKindThenCheckedByTheWriter) {
  // Expected for "1e+9999", the text the document uses for infinity, as well as for "-Infinity"
  // with its sign turned.
  const double inf = INFINITY;
  const struct {
    const char* member;
    std::string text;
    // The result of ParseValue, which looks at the form of the text: "3.5" is a number and parses
    // even for an integer member, while "0x10" and " 1" do not.
    bool parses;
    // The result of CheckValue, which applies the member's limits: vcsel_num takes 255 but not
    // 256, and dev_serial takes 21 characters but not 22. It is not consulted when parses is
    // false.
    bool accepted;
    // Left null where there is no value to compare: in refused cases, for NaN and null, and for
    // the 21-character serial, where only acceptance is tested.
    Json::Value value;
  } cases[] = {
      {"DEVICE_INFO.dev_serial", "A 1,\"x\"", true, true, Json::Value("A 1,\"x\"")},
      {"DEVICE_INFO.dev_serial", "123", true, true, Json::Value("123")},
      {"DEVICE_INFO.dev_serial", std::string(21, 'x'), true, true, {}},
      {"DEVICE_INFO.dev_serial", std::string(22, 'x'), true, false, {}},
      {"VX_PNG_INFO.version", "1.2.3.4", true, true, Json::Value("1.2.3.4")},
      {"VX_PNG_INFO.version", "1.2.3", true, false, {}},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "-7", true, true, Json::Value(Json::Int64(-7))},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "3.0", true, true, Json::Value(Json::Int64(3))},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "3.5", true, false, {}},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "2147483648", true, false, {}},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "0x10", false, false, {}},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "", false, false, {}},
      {"DEVICE_INFO.MODEL_TYPE/model_type", " 1", false, false, {}},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "NaN", false, false, {}},
      {"DEVICE_INFO.MODEL_TYPE/model_type", "[1]", false, false, {}},
      {"TOF_DEVICE_INFO.vcsel_num", "255", true, true, Json::Value(Json::Int64(255))},
      {"TOF_DEVICE_INFO.vcsel_num", "256", true, false, {}},
      {"TOF_DEVICE_INFO.vcsel_num", "-1", true, false, {}},
      {"ENV_INFO.illuminance", "4294967295", true, true, Json::Value(Json::Int64(4294967295))},
      {"DISTORTION_INFO.disto_data/k1", "0.25", true, true, Json::Value(0.25)},
      {"DISTORTION_INFO.disto_data/k1", "-1e-3", true, true, Json::Value(-1e-3)},
      {"DISTORTION_INFO.disto_data/k1", "1e+9999", true, true, Json::Value(inf)},
      {"DISTORTION_INFO.disto_data/k1", "-Infinity", true, true, Json::Value(-inf)},
      {"DISTORTION_INFO.disto_data/k1", "NaN", true, true, Json::Value()},
      {"DISTORTION_INFO.disto_data/k1", "null", true, true, Json::Value()},
      {"DISTORTION_INFO.disto_data/k1", "1.", false, false, {}},
      {"DISTORTION_INFO.disto_data/k1", "true", false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + "=" + c.text);
    vxtools::MemberRef member;
    std::string error;
    ASSERT_TRUE(vxtools::FindMember(c.member, &member, &error)) << error;
    Json::Value value;
    const bool parsed = vxtools::ParseValue(*member.field, c.text, &value, &error);
    EXPECT_EQ(parsed, c.parses) << error;
    // A refused text gives no value to hand to the range check.
    if (!parsed) continue;
    EXPECT_EQ(vxtools::CheckValue(member, value, &error), c.accepted) << error;
    if (!c.accepted) continue;
    if (!c.value.isNull()) {
      // JsonCpp compares the type as well as the number, so "3.0" must have become an integer 3,
      // and "123" for a text member must have stayed a string.
      EXPECT_EQ(value, c.value);
    } else if (member.field->kind == vxtools::FieldKind::kF32) {
      // NaN is unequal to itself and could not be compared with ==; null is accepted too, as the
      // document writes NaN as null.
      EXPECT_TRUE(value.isNull() || std::isnan(value.asDouble()));
    }
  }
}

TEST(EditTable, RowsOfBothForms) {
  // The upper-case extension must still select CSV. The text also covers a byte order mark, CRLF
  // line ends, doubled quotes and a line break inside a quoted cell, and a blank line, which makes
  // no row.
  const vxtools::TableResult csv = vxtools::ReadTable(
      "t.CSV",
      "\xEF\xBB\xBFpath,status,file_size,mtime_ns,DEVICE_INFO.dev_serial,ENV_INFO.illuminance\r\n"
      "\"a,\"\"b\"\".png\",ok,10,20,\"x\ny\",\r\n"
      "\r\n"
      "c.png,ok,,,,7\r\n");
  // The rows are indexed below, so a failed read or a wrong row count has to end the test here.
  ASSERT_TRUE(csv.ok()) << csv.error;
  ASSERT_EQ(csv.rows.size(), 2u);
  EXPECT_EQ(csv.rows[0].path, "a,\"b\".png");
  EXPECT_TRUE(csv.rows[0].plan.has_stamp);
  EXPECT_EQ(csv.rows[0].plan.stamp.size, 10u);
  EXPECT_EQ(csv.rows[0].plan.stamp.mtime_ns, 20);
  ASSERT_EQ(csv.rows[0].plan.sets.size(), 1u);  // the empty cell sets nothing
  EXPECT_EQ(csv.rows[0].plan.sets[0].value, Json::Value("x\ny"));
  EXPECT_FALSE(csv.rows[1].plan.has_stamp);  // refused when written, unless forced
  // True although the second row left both stamp cells empty.
  EXPECT_TRUE(csv.has_stamps);

  // One object per line, with a blank line between and no line break after the last. The empty
  // string for ENV_INFO and the null records set nothing, so the first row ends up with a single
  // change.
  const vxtools::TableResult jsonl = vxtools::ReadTable(
      "t.jsonl", R"({"path":"a.png","file_size":1,"mtime_ns":2,"status":"ok","records":)"
                 R"({"DEVICE_INFO":{"MODEL_TYPE":{"model_type":4}},"ENV_INFO":""}})"
                 "\n\n"
                 R"({"path":"b.png","records":null})");
  ASSERT_TRUE(jsonl.ok()) << jsonl.error;
  ASSERT_EQ(jsonl.rows.size(), 2u);
  ASSERT_EQ(jsonl.rows[0].plan.sets.size(), 1u);
  EXPECT_STREQ(jsonl.rows[0].plan.sets[0].member.field->key, "model_type");
  // The first row has both file_size and mtime_ns but the second has neither, and the table as a
  // whole then does not count as stamped.
  EXPECT_FALSE(jsonl.has_stamps);
}

TEST(EditTable, RefusedWholeWithTheLineAndTheCause) {
  const struct {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"t.csv", "", "t.csv: empty table"},
      {"t.csv", "path,X.y\n", "column 'X.y': unknown record 'X'"},
      {"t.csv", "file_size\n1\n", "no 'path' column"},
      {"t.csv", "path\n\"a.png\n", "line 2: a quoted cell is not closed"},
      {"t.csv", "path,ENV_INFO.illuminance\na.png,-4\n", "line 2, column 'ENV_INFO.illuminance'"},
      {"t.csv", "path\na.png\nb.png\na.png\n", "a.png is named by data rows 1 and 3"},
      {"t.csv", "path,mtime_ns\n,1\n", "line 2: empty path"},
      {"t.jsonl", "{\"path\":\"a\"}\n[1]\n", "t.jsonl line 2: not a JSON object"},
      {"t.jsonl", "{\"path\":\"a\",\"colour\":1}\n", "unknown member 'colour'"},
      {"t.jsonl", "{\"path\":7}\n", "path: expected a string"},
      {"t.jsonl", "{\"records\":{}}\n", "line 1: no path"},
      {"t.jsonl", "{\"path\":\"a\",\"records\":{\"ENV_INFO\":{\"ir_temp\":\"hot\"}}}\n",
       "records.ENV_INFO.ir_temp: "},
      {"t.jsonl", "{\"path\":\"a\",\"records\":{\"DEVICE_INFO\":{\"model_type\":1}}}\n",
       "DEVICE_INFO has no member 'model_type' at its top"},
      {"t.jsonl", "{\"path\":\"a\",\"records\":{\"NOPE\":{}}}\n", "unknown record 'NOPE'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const vxtools::TableResult result = vxtools::ReadTable(c.name, c.text);
    EXPECT_FALSE(result.ok());
    // Good rows before the bad one are dropped as well, as with the object ahead of [1], so a
    // caller cannot apply half a table.
    EXPECT_TRUE(result.rows.empty());
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
  }
}

}  // namespace
