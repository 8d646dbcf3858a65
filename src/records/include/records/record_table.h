// The catalogue of metadata records: for each record its chunk identifier,
// JSON key, size, missing-record line, the table of its fields and the
// bytes no field covers; for each field its place and kind and what it
// means: role, unit and whether the format states that unit or the toolkit
// assumes it (a convention, from the conventions table below). The
// formatters read records through these tables and the annotating tool
// writes records from them, so each layout is stated exactly once.
#ifndef VXPNG_RECORD_TABLE_H
#define VXPNG_RECORD_TABLE_H

#include <cstddef>
#include <cstdint>

namespace vxtools {

enum class FieldKind : uint8_t {
  kText,       // bytes up to the first zero byte, at most `width` of them
  kU8,         // unsigned byte, JSON int
  kU16,        // unsigned little-endian 16-bit, JSON int
  kI32,        // signed little-endian 32-bit, JSON int
  kU32,        // unsigned little-endian 32-bit, JSON uint
  kF32,        // IEEE-754 single precision, widened exactly to a JSON real
  kSizedText,  // a u8 length at offset - 1, then at most min(length, width)
               // bytes up to the first zero byte
  kVersion,    // u32 rendered "a.b.c.d", most significant byte first
};

// What a field is about.
enum class FieldRole : uint8_t {
  kNone,  // not given (a table without meanings, as in tests)
  kIdentity,
  kIntrinsics,
  kExtrinsics,
  kDistortion,
  kProjector,
  kDriver,
  kTemperature,
  kEnvironment,
  kDataFormat,
};

// Where a field's unit or reading comes from. The format itself states no
// units: its member names and kinds are its only statement.
enum class UnitBasis : uint8_t {
  // The name and kind say all there is: a text, a count, a size in pixels
  // or bits. Nothing is assumed.
  kStated,
  // The format does not say; the toolkit assumes the unit or reading and
  // names the convention setting that governs it.
  kConvention,
  // The format does not say and the toolkit assumes nothing: the value is
  // passed on as stored (a code, a driver figure). The meaning gives the
  // likely reading of the name and figures, which no part of the toolkit uses.
  kUnstated,
};

struct FieldMeaning {
  FieldRole role = FieldRole::kNone;
  UnitBasis basis = UnitBasis::kStated;
  const char* unit = "";  // "px", "mm", "rad", "0.1 degC", "" for none
  // The conventions that govern a kConvention field, first the one its unit
  // follows; nullptr after the last.
  const char* conventions[2] = {nullptr, nullptr};
  const char* text = nullptr;  // what the field is, in a sentence
};

struct FieldLayout {
  const char* object;  // sub-object key inside the record node, or nullptr
  const char* key;     // member key
  uint16_t offset;     // byte offset in the record
  FieldKind kind;
  uint8_t width;  // bytes the field occupies (text slot length)
  FieldMeaning meaning = {};
};

// Bytes of a record that no field covers, which the tool does not read.
// A sized text's length byte (at its offset - 1) belongs to the field.
struct ByteRange {
  uint16_t offset;
  uint16_t width;
};

struct RecordLayout {
  int chunk_id;
  const char* key;           // record node key in its group node
  uint32_t size;             // record size in bytes
  const char* missing_text;  // line printed with the library's result
                             // when the record is missing
  const FieldLayout* fields;
  size_t field_count;
  const ByteRange* unread;  // in offset order
  size_t unread_count;
};

struct GroupLayout {
  const RecordLayout* records[2];  // in request order
  size_t record_count;
};

constexpr size_t kGroupCount = 9;
constexpr size_t kRecordCount = 14;

// The document's single root member, which holds the group nodes.
constexpr char kRootKey[] = "VXPNG";

// The group nodes in the order the formatters run (node array order).
extern const GroupLayout kGroups[kGroupCount];

// The record with this chunk identifier, or nullptr outside 0-13.
const RecordLayout* FindRecord(int chunk_id);

// The record whose node key is `key`, or nullptr.
const RecordLayout* FindRecord(const char* key);

// Short names, as the Python catalogue and the generated page give them:
// "text", "u8", ..., "sized_text", "version"; "identity", ...,
// "data_format"; "stated", "convention", "unstated".
const char* FieldKindName(FieldKind kind);
const char* FieldRoleName(FieldRole role);
const char* UnitBasisName(UnitBasis basis);

// A convention: a unit or reading the format does not state, which the
// toolkit assumes by default and a user may set to another allowed value.
struct ConventionValue {
  const char* value;    // as written in a conventions file
  const char* meaning;  // what the fields mean under it
};

struct Convention {
  const char* name;  // the setting's key
  const char* default_value;
  const ConventionValue* values;  // every allowed value, the default first
  size_t value_count;
  const char* reasoning;  // why the default, from the figures and peers
};

constexpr size_t kConventionCount = 7;
extern const Convention kConventions[kConventionCount];

// The convention named `name`, or nullptr.
const Convention* FindConvention(const char* name);

}  // namespace vxtools

#endif  // VXPNG_RECORD_TABLE_H
