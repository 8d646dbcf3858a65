#include "scan/scan_writers.h"

#include <json/value.h>
#include <json/writer.h>

#include <cmath>

#include "records/document_text.h"
#include "records/record_reader.h"
#include "scan/scan_columns.h"

namespace vxpng {
namespace {

std::string JsonText(const Json::Value& value) {
  return Json::writeString(OneLineWriterSettings(), value);
}

void AppendMember(std::string* line, const char* key, const std::string& json) {
  if (line->size() > 1) *line += ',';
  *line += '"';
  *line += key;
  *line += "\":";
  *line += json;
}

}  // namespace

std::string JsonLine(const ScanEntry& entry) {
  std::string line = "{";
  AppendMember(&line, "path", JsonText(Json::Value(entry.path)));
  AppendMember(&line, "status", std::string("\"") + StatusName(entry.status) + "\"");
  AppendMember(&line, "code", entry.has_code ? std::to_string(entry.code) : "null");
  AppendMember(&line, "error",
               entry.status == ScanStatus::kOk ? "null" : JsonText(Json::Value(entry.error)));
  const bool pic = entry.has_picture;
  AppendMember(&line, "width", pic ? std::to_string(entry.width) : "null");
  AppendMember(&line, "height", pic ? std::to_string(entry.height) : "null");
  AppendMember(&line, "bit_depth", pic ? std::to_string(entry.bit_depth) : "null");
  AppendMember(&line, "color_type", pic ? std::to_string(entry.color_type) : "null");
  if (entry.status != ScanStatus::kOk) {
    AppendMember(&line, "records", "null");
  } else {
    // Records in document order: JsonCpp would sort the record keys.
    std::string records = "{";
    for (const GroupSpec& group : kGroups) {
      for (size_t r = 0; r < group.record_count; ++r) {
        const RecordSpec& layout = *group.records[r];
        const std::vector<unsigned char>& bytes = entry.records[layout.chunk_id];
        if (bytes.size() != layout.size) continue;
        AppendMember(&records, layout.key, JsonText(ReadRecord(layout, bytes.data())));
      }
    }
    AppendMember(&line, "records", records + "}");
  }
  line += "}\n";
  return line;
}

void AppendCsvCell(std::string* row, const std::string& cell) {
  if (cell.find_first_of("\",\r\n") == std::string::npos) {
    *row += cell;
    return;
  }
  *row += '"';
  for (char c : cell) {
    if (c == '"') *row += '"';
    *row += c;
  }
  *row += '"';
}

std::string FieldText(const FieldSpec& field, const unsigned char* record) {
  const Json::Value value = ReadField(field, record);
  if (value.isString()) return ShownText(value.asString());
  if (value.isDouble() && std::isnan(value.asDouble())) return "NaN";
  return DocumentNumber(value);
}

std::string CsvHeader() {
  std::string row;
  bool first = true;
  for (const ScanColumn& column : ScanColumns()) {
    if (!first) row += ',';
    first = false;
    AppendCsvCell(&row, column.name);
  }
  return row + "\n";
}

std::string CsvRow(const ScanEntry& entry) {
  std::string row;
  AppendCsvCell(&row, entry.path);
  row += ',';
  row += StatusName(entry.status);
  row += ',';
  if (entry.has_code) row += std::to_string(entry.code);
  row += ',';
  if (entry.status != ScanStatus::kOk) AppendCsvCell(&row, entry.error);
  const unsigned picture[] = {entry.width, entry.height, entry.bit_depth, entry.color_type};
  for (unsigned value : picture) {
    row += ',';
    if (entry.has_picture) row += std::to_string(value);
  }
  const std::vector<ScanColumn>& columns = ScanColumns();
  for (size_t i = kEntryColumnCount; i < columns.size(); ++i) {
    row += ',';
    const ScanColumn& column = columns[i];
    const std::vector<unsigned char>& bytes = entry.records[column.record->chunk_id];
    if (bytes.size() == column.record->size) AppendCsvCell(&row, FieldText(*column.field, bytes.data()));
  }
  row += '\n';
  return row;
}

}  // namespace vxpng
