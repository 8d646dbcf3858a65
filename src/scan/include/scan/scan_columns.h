// The columns of a scan table (the CSV header, the pandas frame): the
// entry's own members, then one column per member of every record in
// document order, taken from the record tables.
#ifndef VXPNG_SCAN_COLUMNS_H
#define VXPNG_SCAN_COLUMNS_H

#include <string>
#include <vector>

#include "records/record_table.h"

namespace vxtools {

enum class ColumnType { kInteger, kReal, kText };

struct ScanColumn {
  std::string name;                    // "path", "DEVICE_INFO.MODEL_TYPE.model_type"
  ColumnType type;
  const RecordLayout* record = nullptr;  // null for the entry's own members
  const FieldLayout* field = nullptr;
};

// The entry's own columns, in output order.
constexpr const char* kEntryColumns[] = {"path",   "status", "code",     "error",
                                         "width",  "height", "bit_depth", "color_type"};
constexpr size_t kEntryColumnCount = sizeof kEntryColumns / sizeof kEntryColumns[0];

// Every column: the entry's, then the records' in the order the document
// shows them (records as the groups list them, members in byte order of
// their keys, sub-object members under their object's key).
const std::vector<ScanColumn>& ScanColumns();

ColumnType FieldColumnType(const FieldLayout& field);

// The columns of one record (by chunk identifier): [first, last).
struct ColumnRange {
  size_t first;
  size_t last;
};
ColumnRange RecordColumns(int chunk_id);

}  // namespace vxtools

#endif  // VXPNG_SCAN_COLUMNS_H
