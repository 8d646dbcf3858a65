// The columns of a scan table, each described once: its name, its type and
// how its cell is taken from a ScanEntry. The entry's own members come
// first, then one column per member of every record in document order,
// taken from the record tables. Every output follows this description: the
// CSV header and rows, the JSON line's entry members, and the Python
// binding's columns and kinds.
#ifndef VXPNG_SCAN_COLUMNS_H
#define VXPNG_SCAN_COLUMNS_H

#include <cstddef>
#include <string>
#include <vector>

#include "records/record_table.h"
#include "scan/scan_entry.h"

namespace vxtools {

// The type of a column's cells: which member of ScanCell holds the value,
// and how the writers print it.
enum class ColumnType { kInteger, kReal, kText };

// The type's name among the Python binding's column kinds: "integer",
// "real" or "text".
const char* ColumnTypeName(ColumnType type);

struct ScanColumn {
  std::string name;  // "path", "DEVICE_INFO.MODEL_TYPE.model_type"
  ColumnType type;
  // An entry member's cell, taken from the entry; null for a record member.
  ScanCell (*member)(const ScanEntry& entry) = nullptr;
  // A record member's record and field; null for an entry member.
  const RecordLayout* record = nullptr;
  const FieldLayout* field = nullptr;
  // The text is a path's file system bytes, not UTF-8.
  bool is_path = false;
};

// The number of the entry's own columns, which come first: path, status,
// code, error, width, height, bit_depth, color_type, file_size, mtime_ns,
// then where a file is damaged: damage, damage_chunk, damage_chunk_index,
// damage_record, damage_offset, damage_row; then with --verify the
// picture's decode: picture_code, picture_error.
constexpr size_t kEntryColumnCount = 18;

// Every column: the entry's, then the records' in the order the document
// shows them (records as the groups list them, members in byte order of
// their keys, sub-object members under their object's key).
const std::vector<ScanColumn>& ScanColumns();

// The columns of one record (by chunk identifier): [first, last).
struct ColumnRange {
  size_t first;
  size_t last;
};
ColumnRange RecordColumns(int chunk_id);

}  // namespace vxtools

#endif  // VXPNG_SCAN_COLUMNS_H
