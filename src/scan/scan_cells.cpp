#include "scan/scan_cells.h"

#include <json/value.h>

#include "records/document_text.h"
#include "records/record_reader.h"
#include "scan/scan_columns.h"

namespace vxtools {
namespace {

ScanCell Integer(bool present, int64_t value) {
  ScanCell cell;
  cell.missing = !present;
  if (present) cell.integer = value;
  return cell;
}

ScanCell Text(bool present, std::string value) {
  ScanCell cell;
  cell.missing = !present;
  if (present) cell.text = std::move(value);
  return cell;
}

}  // namespace

std::vector<ScanCell> RowCells(const ScanEntry& entry) {
  const std::vector<ScanColumn>& columns = ScanColumns();
  std::vector<ScanCell> cells;
  cells.reserve(columns.size());
  const bool ok = entry.status == ScanStatus::kOk;
  const bool pic = entry.has_picture;
  cells.push_back(Text(true, entry.path));
  cells.push_back(Text(true, StatusName(entry.status)));
  cells.push_back(Integer(entry.has_code, entry.code));
  cells.push_back(Text(!ok, entry.error));
  cells.push_back(Integer(pic, entry.width));
  cells.push_back(Integer(pic, entry.height));
  cells.push_back(Integer(pic, entry.bit_depth));
  cells.push_back(Integer(pic, entry.color_type));
  for (size_t i = kEntryColumnCount; i < columns.size(); ++i) {
    const ScanColumn& column = columns[i];
    const std::vector<unsigned char>& bytes = entry.records[column.record->chunk_id];
    ScanCell cell;
    if (bytes.size() == column.record->size) {
      cell.missing = false;
      const Json::Value value = ReadField(*column.field, bytes.data());
      switch (column.type) {
        case ColumnType::kInteger:
          cell.integer = value.type() == Json::uintValue ? int64_t{value.asUInt()} : int64_t{value.asInt()};
          break;
        case ColumnType::kReal: cell.real = value.asDouble(); break;
        case ColumnType::kText: cell.text = ShownText(value.asString()); break;
      }
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

}  // namespace vxtools
