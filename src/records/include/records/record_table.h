// The catalogue of metadata records: for each record its chunk identifier,
// JSON key, size, missing-record line and the table of its fields. The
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

struct FieldLayout {
  const char* object;  // sub-object key inside the record node, or nullptr
  const char* key;     // member key
  uint16_t offset;     // byte offset in the record
  FieldKind kind;
  uint8_t width;  // bytes the field occupies (text slot length)
};

struct RecordLayout {
  int chunk_id;
  const char* key;           // record node key in its group node
  uint32_t size;             // record size in bytes
  const char* missing_text;  // line printed with the library's result
                             // when the record is missing
  const FieldLayout* fields;
  size_t field_count;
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

}  // namespace vxtools

#endif  // VXPNG_RECORD_TABLE_H
