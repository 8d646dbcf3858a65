// The record writer against the reader and against byte layouts written
// out by hand: stored bytes, accepted ranges and refused values.
#include <gtest/gtest.h>
#include <json/value.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records/record_reader.h"
#include "records/record_table.h"
#include "records/record_writer.h"

namespace {

using vxtools::FieldKind;
using vxtools::FieldLayout;
using vxtools::RecordLayout;

// splitmix64, for records of arbitrary but repeatable contents.
uint64_t Next(uint64_t* state) {
  // The state moves by a fixed step, and the mixing below works on a copy, so each call continues
  // the caller's sequence and the same starting state gives the same values.
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A record whose every field holds random bytes the reader reads back in
// full: texts of random length without zero bytes, zero after them, every
// byte outside the fields zero, and NaN only as the quiet NaN that null
// stands for (a document carries no NaN payload).
std::vector<unsigned char> RandomRecord(const RecordLayout& layout, uint64_t* state) {
  // Starting from zeros fills the gaps between fields and the tail behind each short text. The
  // loop then writes only what a field holds.
  std::vector<unsigned char> bytes(layout.size, 0);
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldLayout& f = layout.fields[i];
    unsigned char* p = bytes.data() + f.offset;
    if (f.kind == FieldKind::kText || f.kind == FieldKind::kSizedText) {
      // The extra 1 makes the full width a possible length: a slot of 4 bytes gets 0 to 4 bytes of
      // text, so both empty and completely filled slots come up.
      size_t length = Next(state) % (f.width + 1u);
      // The remainder is 0 to 254, so adding 1 gives 1 to 255. A zero inside the text would break
      // the round trip, since the writer refuses a text holding one.
      for (size_t j = 0; j < length; ++j) p[j] = static_cast<unsigned char>(1 + Next(state) % 255);
      // The length byte lies directly before the slot, so a field of this kind needs an offset of
      // at least 1.
      if (f.kind == FieldKind::kSizedText) p[-1] = static_cast<unsigned char>(length);
    } else {
      // Integers and versions take any bit pattern. Only a float needs the correction that
      // follows.
      for (size_t j = 0; j < f.width; ++j) p[j] = static_cast<unsigned char>(Next(state));
      // Byte 3 holds the sign and the upper seven exponent bits, and the top bit of byte 2 is the
      // last exponent bit. The test is therefore true when the whole exponent is ones, which
      // covers infinities as well as NaN: 00 00 80 FF, minus infinity, also becomes 00 00 C0 7F.
      // Infinities are covered by the table of stored values instead.
      if (f.kind == FieldKind::kF32 && (p[3] & 0x7F) == 0x7F && (p[2] & 0x80)) {
        const unsigned char quiet_nan[4] = {0x00, 0x00, 0xC0, 0x7F};
        std::copy(quiet_nan, quiet_nan + 4, p);
      }
    }
  }
  return bytes;
}

// Each layout gets 50 random records, which go through ReadRecord and then WriteRecord and must
// come back byte for byte. One random state runs through all of them, so a change to one layout's
// fields can also change the contents drawn for the layouts after it.
TEST(RecordWriter, WritesBackEveryRecordTheReaderRead) {
  uint64_t state = 7;
  for (size_t id = 0; id < vxtools::kRecordCount; ++id) {
    const RecordLayout& layout = *vxtools::FindRecord(static_cast<int>(id));
    SCOPED_TRACE(layout.key);
    for (int round = 0; round < 50; ++round) {
      const std::vector<unsigned char> original = RandomRecord(layout, &state);
      // Starts empty, so WriteRecord has to give the output its size as well as its contents.
      std::vector<unsigned char> written;
      vxtools::RecordError error;
      ASSERT_TRUE(vxtools::WriteRecord(layout, vxtools::ReadRecord(layout, original.data()),
                                       &written, &error))
          << error.member << ": " << error.message;
      // Vector equality compares the length too, and includes the bytes that belong to no field.
      ASSERT_EQ(written, original);
    }
  }
}

// All these fields start at offset 1 of a six-byte record. Byte 0 is then free as a guard or as a
// name's length byte, and byte 5 stays a guard behind the widest field. The odd offset also means
// the writer cannot count on aligned storage.
const FieldLayout kU8{nullptr, "f", 1, FieldKind::kU8, 1};
const FieldLayout kU16{nullptr, "f", 1, FieldKind::kU16, 2};
const FieldLayout kI32{nullptr, "f", 1, FieldKind::kI32, 4};
const FieldLayout kU32{nullptr, "f", 1, FieldKind::kU32, 4};
const FieldLayout kF32{nullptr, "f", 1, FieldKind::kF32, 4};
const FieldLayout kText4{nullptr, "f", 1, FieldKind::kText, 4};
const FieldLayout kName4{nullptr, "f", 1, FieldKind::kSizedText, 4};
const FieldLayout kVersion{nullptr, "f", 1, FieldKind::kVersion, 4};

struct Stored {
  const char* name;
  const FieldLayout& field;
  // The JSON type matters as well as the number: the integer 1 is accepted for a float field, but
  // the real 640.0 is refused for an integer field.
  Json::Value value;
  std::vector<unsigned char> bytes;  // record bytes 0-5 afterwards
};

// Every record byte starts as 0xEE, so bytes the field does not own show.
std::vector<unsigned char> Row(std::vector<unsigned char> field_bytes) {
  std::vector<unsigned char> row(6, 0xEE);
  // Takes at most five bytes, as the copy starts at index 1 of six. Row({0x34, 0x12}) gives EE 34
  // 12 EE EE EE.
  std::copy(field_bytes.begin(), field_bytes.end(), row.begin() + 1);
  return row;
}

// Each row writes one value with WriteField into a fresh record and compares all six bytes, which
// checks byte order and untouched neighbours together.
TEST(RecordWriter, StoresLittleEndianValuesAndTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  // The name rows spell out all six bytes because their length replaces byte 0, which Row would
  // leave as 0xEE. For 0.1 the nearest float is 0x3DCCCCCD, so the first stored byte is CD;
  // cutting off the extra digits would give CC.
  const Stored rows[] = {
      {"u8 max", kU8, Json::Value(255), Row({0xFF})},
      {"u16 max", kU16, Json::Value(65535), Row({0xFF, 0xFF})},
      {"u16 order", kU16, Json::Value(0x1234), Row({0x34, 0x12})},
      {"i32 min", kI32, Json::Value(INT32_MIN), Row({0x00, 0x00, 0x00, 0x80})},
      {"i32 -1", kI32, Json::Value(-1), Row({0xFF, 0xFF, 0xFF, 0xFF})},
      {"u32 max as uint", kU32, Json::Value(UINT32_MAX), Row({0xFF, 0xFF, 0xFF, 0xFF})},
      {"u32 as int", kU32, Json::Value(0x01020304), Row({0x04, 0x03, 0x02, 0x01})},
      {"f32 0.1 rounds to nearest", kF32, Json::Value(0.1), Row({0xCD, 0xCC, 0xCC, 0x3D})},
      {"f32 widened 0.1f", kF32, Json::Value(0.10000000149011612), Row({0xCD, 0xCC, 0xCC, 0x3D})},
      {"f32 integer", kF32, Json::Value(1), Row({0x00, 0x00, 0x80, 0x3F})},
      {"f32 null is NaN", kF32, Json::Value(), Row({0x00, 0x00, 0xC0, 0x7F})},
      {"f32 inf", kF32, Json::Value(inf), Row({0x00, 0x00, 0x80, 0x7F})},
      {"f32 -inf", kF32, Json::Value(-inf), Row({0x00, 0x00, 0x80, 0xFF})},
      {"f32 -0", kF32, Json::Value(-0.0), Row({0x00, 0x00, 0x00, 0x80})},
      {"f32 max", kF32, Json::Value(double{FLT_MAX}), Row({0xFF, 0xFF, 0x7F, 0x7F})},
      {"f32 least subnormal", kF32, Json::Value(1.4012984643248171e-45),
       Row({0x01, 0x00, 0x00, 0x00})},
      // Rounds up to the least subnormal, not down to 0.
      {"f32 above half the least subnormal", kF32, Json::Value(1e-45),
       Row({0x01, 0x00, 0x00, 0x00})},
      {"f32 0", kF32, Json::Value(0.0), Row({0x00, 0x00, 0x00, 0x00})},
      {"text short, zero filled", kText4, Json::Value("ab"), Row({'a', 'b', 0, 0})},
      {"text fills its slot", kText4, Json::Value("abcd"), Row({'a', 'b', 'c', 'd'})},
      {"text UTF-8 bytes", kText4, Json::Value("\xC3\xA9z"), Row({0xC3, 0xA9, 'z', 0})},
      // The name's length byte sits before its slot, at offset 0 here.
      {"name sets its length", kName4, Json::Value("abc"), {3, 'a', 'b', 'c', 0, 0xEE}},
      {"name fills its slot", kName4, Json::Value("abcd"), {4, 'a', 'b', 'c', 'd', 0xEE}},
      {"empty name", kName4, Json::Value(""), {0, 0, 0, 0, 0, 0xEE}},
      {"version high byte first", kVersion, Json::Value("1.2.3.4"), Row({4, 3, 2, 1})},
      {"version max", kVersion, Json::Value("255.255.255.255"), Row({0xFF, 0xFF, 0xFF, 0xFF})},
      {"version zero", kVersion, Json::Value("0.0.0.0"), Row({0, 0, 0, 0})},
  };
  for (const Stored& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> record(6, 0xEE);
    std::string message;
    ASSERT_TRUE(vxtools::WriteField(row.field, row.value, record.data(), &message)) << message;
    EXPECT_EQ(record, row.bytes);
  }
}

struct Refused {
  const char* name;
  const FieldLayout& field;
  Json::Value value;
  // Only a part of the message has to match, so a row may give just the words that matter to it.
  const char* message;
};

// Covers values just past each limit, wrong JSON types and malformed versions. Every row must be
// refused with a message that explains it.
TEST(RecordWriter, RefusesValuesOutsideTheField) {
  // The 64-bit types widen the limits before 1 is added or taken away, which would overflow in 32
  // bits. 3.4028235677973366e+38 lies halfway between FLT_MAX and 2^128, where rounding to nearest
  // gives infinity. 7e-46 is just under half of 1.4012984643248171e-45, so it would round to 0.
  // The explicit length 3 keeps the bytes from the zero onwards in the text.
  const Refused rows[] = {
      {"u8 over", kU8, Json::Value(256),
       "256 is out of range for an unsigned 8-bit field (0 to 255)"},
      {"u8 negative", kU8, Json::Value(-1),
       "-1 is out of range for an unsigned 8-bit field (0 to 255)"},
      {"u16 over", kU16, Json::Value(65536),
       "65536 is out of range for an unsigned 16-bit field (0 to 65535)"},
      {"i32 over", kI32, Json::Value(Json::Int64{INT32_MAX} + 1),
       "2147483648 is out of range for a signed 32-bit field"},
      {"i32 under", kI32, Json::Value(Json::Int64{INT32_MIN} - 1),
       "-2147483649 is out of range for a signed 32-bit field"},
      {"u32 over", kU32, Json::Value(Json::UInt64{UINT32_MAX} + 1),
       "4294967296 is out of range for an unsigned 32-bit field"},
      {"u32 negative", kU32, Json::Value(-1), "-1 is out of range for an unsigned 32-bit field"},
      {"u32 beyond int64", kU32, Json::Value(Json::UInt64{UINT64_MAX}),
       "18446744073709551615 is out of range"},
      {"integral real", kU16, Json::Value(640.0),
       "expected an integer (an unsigned 16-bit field (0 to 65535))"},
      {"integer as text", kI32, Json::Value("3"), "expected an integer"},
      {"integer null", kU8, Json::Value(), "expected an integer"},
      {"bool", kU8, Json::Value(true), "expected an integer"},
      {"f32 as text", kF32, Json::Value("1.5"), "expected a number, or null for NaN"},
      {"f32 bool", kF32, Json::Value(false), "expected a number, or null for NaN"},
      {"f32 beyond float", kF32, Json::Value(1e39), "1e+39 is out of range for a 32-bit float"},
      {"f32 beyond -float", kF32, Json::Value(-1e300),
       "-1e+300 is out of range for a 32-bit float"},
      {"f32 just beyond float", kF32, Json::Value(3.4028235677973366e+38),
       "3.4028235677973366e+38 is out of range"},
      // A non-zero value is never stored as 0 without a word.
      {"f32 underflow", kF32, Json::Value(1e-50),
       "1e-50 is too small for a 32-bit float and would be stored as 0"},
      {"f32 negative underflow", kF32, Json::Value(-1e-50),
       "-1e-50 is too small for a 32-bit float and would be stored as 0"},
      {"f32 below half the least subnormal", kF32, Json::Value(7e-46),
       "7e-46 is too small for a 32-bit float"},
      {"f32 least double", kF32, Json::Value(4.9406564584124654e-324), "is too small"},
      {"text too long", kText4, Json::Value("abcde"),
       "text of 5 bytes is longer than its 4-byte slot"},
      {"UTF-8 text too long", kText4, Json::Value("\xC3\xA9\xC3\xA9z"),
       "text of 5 bytes is longer than its 4-byte slot"},
      {"text with a zero byte", kText4, Json::Value(std::string("a\0b", 3)),
       "text holds a zero byte"},
      {"text as number", kText4, Json::Value(12), "expected a text"},
      {"name too long", kName4, Json::Value("abcde"),
       "text of 5 bytes is longer than its 4-byte slot"},
      {"version of three parts", kVersion, Json::Value("1.2.3"),
       "expected a version text \"a.b.c.d\", each part 0 to 255"},
      {"version of five parts", kVersion, Json::Value("1.2.3.4.5"), "expected a version text"},
      {"version part over 255", kVersion, Json::Value("1.256.3.4"), "expected a version text"},
      {"version empty part", kVersion, Json::Value("1..3.4"), "expected a version text"},
      {"version signed part", kVersion, Json::Value("1.-2.3.4"), "expected a version text"},
      {"version spaces", kVersion, Json::Value(" 1.2.3.4"), "expected a version text"},
      {"version long digits", kVersion, Json::Value("1.2.3.0004"), "expected a version text"},
      {"version number", kVersion, Json::Value(1.2), "expected a version text"},
  };
  for (const Refused& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<unsigned char> record(6, 0xEE);
    std::string message;
    EXPECT_FALSE(vxtools::WriteField(row.field, row.value, record.data(), &message));
    EXPECT_NE(message.find(row.message), std::string::npos) << message;
  }
}

// A DATA_INFO node the reader made, to be spoiled one member at a time.
Json::Value DataInfoNode() {
  // ReadRecord is given no length, so this array must be at least as long as the DATA_INFO layout.
  const unsigned char bytes[16] = {2, 0, 0, 0, 0, 0, 0, 0x3E, 12, 4, 0, 0, 1, 0, 0, 0};
  return vxtools::ReadRecord(*vxtools::FindRecord("DATA_INFO"), bytes);
}

// Each case spoils one thing in a good node. WriteRecord must then refuse it, name the member at
// fault and leave the caller's output as it was.
TEST(RecordWriter, NamesTheMemberOfABadRecordNode) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything. They change
    // the node in place through the reference.
    void (*spoil)(Json::Value&);
    // A member of a sub-object is named by a dotted path, such as DATA_TYPE.data_type. The text is
    // empty when the node itself is at fault.
    const char* member;
    const char* message;
  };
  // The moved-up case adds pack_fmt at the top while the nested one stays, so nothing is missing
  // and the extra member is the only fault. Likewise, data_type is refused inside DATA_PACK_FMT
  // although DATA_TYPE has a member of that name.
  const Case cases[] = {
      {"unknown member", [](Json::Value& n) { n["depth_unit"] = 1; }, "depth_unit",
       "unknown member"},
      {"missing member", [](Json::Value& n) { n.removeMember("disp_bits"); }, "disp_bits",
       "missing"},
      {"missing sub-object", [](Json::Value& n) { n.removeMember("DATA_TYPE"); }, "DATA_TYPE",
       "missing"},
      {"sub-object not an object", [](Json::Value& n) { n["DATA_TYPE"] = 2; }, "DATA_TYPE",
       "expected an object"},
      {"member of sub-object missing",
       [](Json::Value& n) { n["DATA_PACK_FMT"].removeMember("pack_fmt"); },
       "DATA_PACK_FMT.pack_fmt", "missing"},
      {"unknown member of sub-object", [](Json::Value& n) { n["DATA_PACK_FMT"]["data_type"] = 1; },
       "DATA_PACK_FMT.data_type", "unknown member"},
      {"sub-object member moved up", [](Json::Value& n) { n["pack_fmt"] = 1; }, "pack_fmt",
       "unknown member"},
      {"bad value in sub-object", [](Json::Value& n) { n["DATA_TYPE"]["data_type"] = "2"; },
       "DATA_TYPE.data_type", "expected an integer"},
      {"node not an object", [](Json::Value& n) { n = Json::Value(Json::arrayValue); }, "",
       "expected an object"},
  };
  const RecordLayout& layout = *vxtools::FindRecord("DATA_INFO");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new node for each case keeps one case's damage out of the next.
    Json::Value node = DataInfoNode();
    c.spoil(node);
    // Recognisable old contents, so clearing, resizing or partly filling the output before a
    // failure would show in the last check.
    std::vector<unsigned char> bytes{1, 2, 3};
    vxtools::RecordError error;
    EXPECT_FALSE(vxtools::WriteRecord(layout, node, &bytes, &error));
    EXPECT_EQ(error.member, c.member);
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    // The parentheses around the vector are needed because the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3})) << "output changed on failure";
  }
}

}  // namespace
