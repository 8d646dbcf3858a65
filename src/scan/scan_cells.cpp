/*
 * Turns an entry's raw record bytes into typed cells by following the column descriptions, so cell
 * i of a row belongs to column i.
 */
#include "scan/scan_cells.h"

#include <json/value.h>

#include "records/document_text.h"
#include "records/record_reader.h"

namespace vxtools {

ScanCell ColumnCell(const ScanColumn& column, const ScanEntry& entry) {
  if (column.member) return column.member(entry);
  const std::vector<unsigned char>& bytes = entry.records[column.record->chunk_id];
  ScanCell cell;
  // An absent record has empty bytes, so this test also catches it.
  if (bytes.size() != column.record->size) return cell;
  cell.missing = false;
  const Json::Value value = ReadField(*column.field, bytes.data());
  switch (column.type) {
    case ColumnType::kInteger:
      // asInt throws above 2147483647, so unsigned values such as 4294967295 are read with asUInt
      // before widening.
      cell.integer =
          value.type() == Json::uintValue ? int64_t{value.asUInt()} : int64_t{value.asInt()};
      break;
    case ColumnType::kReal:
      cell.real = value.asDouble();
      break;
    case ColumnType::kText:
      cell.text = ShownText(value.asString());
      break;
  }
  return cell;
}

std::vector<ScanCell> RowCells(const ScanEntry& entry) {
  const std::vector<ScanColumn>& columns = ScanColumns();
  std::vector<ScanCell> cells;
  cells.reserve(columns.size());
  for (const ScanColumn& column : columns) cells.push_back(ColumnCell(column, entry));
  return cells;
}

}  // namespace vxtools
