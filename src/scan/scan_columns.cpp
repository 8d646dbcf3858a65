#include "scan/scan_columns.h"

#include <algorithm>
#include <cstring>

namespace vxtools {

ColumnType FieldColumnType(const FieldLayout& field) {
  switch (field.kind) {
    case FieldKind::kU8:
    case FieldKind::kU16:
    case FieldKind::kI32:
    case FieldKind::kU32:
      return ColumnType::kInteger;
    case FieldKind::kF32:
      return ColumnType::kReal;
    case FieldKind::kText:
    case FieldKind::kSizedText:
    case FieldKind::kVersion:
      break;
  }
  return ColumnType::kText;
}

namespace {

// The key a field sorts under in its record node, then inside its object.
bool DocumentOrder(const FieldLayout* a, const FieldLayout* b) {
  const char* a_top = a->object ? a->object : a->key;
  const char* b_top = b->object ? b->object : b->key;
  const int top = std::strcmp(a_top, b_top);
  if (top != 0) return top < 0;
  return std::strcmp(a->key, b->key) < 0;
}

std::vector<ScanColumn> BuildColumns() {
  std::vector<ScanColumn> columns;
  const ColumnType entry_types[kEntryColumnCount] = {
      ColumnType::kText,    ColumnType::kText,    ColumnType::kInteger, ColumnType::kText,
      ColumnType::kInteger, ColumnType::kInteger, ColumnType::kInteger, ColumnType::kInteger};
  for (size_t i = 0; i < kEntryColumnCount; ++i)
    columns.push_back({kEntryColumns[i], entry_types[i], nullptr, nullptr});
  for (const GroupLayout& group : kGroups) {
    for (size_t r = 0; r < group.record_count; ++r) {
      const RecordLayout* record = group.records[r];
      std::vector<const FieldLayout*> fields;
      for (size_t f = 0; f < record->field_count; ++f) fields.push_back(&record->fields[f]);
      std::sort(fields.begin(), fields.end(), DocumentOrder);
      for (const FieldLayout* field : fields) {
        std::string name = std::string(record->key) + ".";
        if (field->object) name += std::string(field->object) + ".";
        name += field->key;
        columns.push_back({name, FieldColumnType(*field), record, field});
      }
    }
  }
  return columns;
}

std::vector<ColumnRange> BuildRanges() {
  std::vector<ColumnRange> ranges(kRecordCount, ColumnRange{0, 0});
  const std::vector<ScanColumn>& columns = ScanColumns();
  for (size_t i = kEntryColumnCount; i < columns.size(); ++i) {
    ColumnRange& range = ranges[columns[i].record->chunk_id];
    if (range.last == 0) range.first = i;
    range.last = i + 1;
  }
  return ranges;
}

}  // namespace

ColumnRange RecordColumns(int chunk_id) {
  static const std::vector<ColumnRange> ranges = BuildRanges();
  return ranges[chunk_id];
}

const std::vector<ScanColumn>& ScanColumns() {
  static const std::vector<ScanColumn> columns = BuildColumns();
  return columns;
}

}  // namespace vxtools
