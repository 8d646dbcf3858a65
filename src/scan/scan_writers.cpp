#include "scan/scan_writers.h"

#include <json/value.h>
#include <json/writer.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "records/document_text.h"
#include "records/record_reader.h"
#include "scan/scan_cells.h"
#include "scan/scan_columns.h"

namespace vxtools {
namespace {

// Json::writeString with the one-line settings, with the writer built once
// per thread: building it reads the settings each time.
std::string JsonText(const Json::Value& value) {
  thread_local std::unique_ptr<Json::StreamWriter> writer(
      OneLineWriterSettings().newStreamWriter());
  thread_local std::ostringstream out;
  out.str(std::string());
  writer->write(value, &out);
  return out.str();
}

// A string as the document's writer quotes it. Plain ASCII is quoted here;
// anything that needs escapes goes through the writer itself.
void AppendJsonString(std::string* out, const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      *out += JsonText(Json::Value(text));
      return;
    }
  }
  *out += '"';
  *out += text;
  *out += '"';
}

void AppendMember(std::string* line, const char* key, const std::string& json) {
  if (line->size() > 1) *line += ',';
  *line += '"';
  *line += key;
  *line += "\":";
  *line += json;
}

}  // namespace

std::string CellJson(ColumnType type, const ScanCell& cell) {
  if (cell.missing) return "null";
  std::string json;
  switch (type) {
    case ColumnType::kInteger:
      json = std::to_string(cell.integer);
      break;
    case ColumnType::kReal:
      json = RealText(cell.real);
      break;
    case ColumnType::kText:
      AppendJsonString(&json, cell.text);
      break;
  }
  return json;
}

std::string RealText(double value) {
  // The document writer's form: 17 significant digits, ".0" on integral
  // values, null for NaN and +-1e+9999 for the infinities.
  if (std::isnan(value)) return "null";
  if (std::isinf(value)) return value < 0 ? "-1e+9999" : "1e+9999";
  // std::to_chars with a precision prints as printf's %.17g does, faster.
  char text[40];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  std::string result(text, end.ptr);
  if (result.find_first_of(".e") == std::string::npos) result += ".0";
  return result;
}

std::string RecordJson(const RecordLayout& layout, const unsigned char* record) {
  // The members in the order the document writes them (the column order),
  // members of a sub-object together under its key.
  const std::vector<ScanColumn>& columns = ScanColumns();
  const ColumnRange range = RecordColumns(layout.chunk_id);
  std::string out = "{";
  out.reserve(1024);
  const char* open_object = nullptr;
  for (size_t i = range.first; i < range.last; ++i) {
    const FieldLayout& field = *columns[i].field;
    if (open_object && (!field.object || std::strcmp(field.object, open_object) != 0)) {
      out += '}';
      open_object = nullptr;
    }
    if (out.size() > 1 && out.back() != '{') out += ',';
    if (field.object && !open_object) {
      out += '"';
      out += field.object;
      out += "\":{";
      open_object = field.object;
    }
    out += '"';
    out += field.key;
    out += "\":";
    const Json::Value value = ReadField(field, record);
    switch (columns[i].type) {
      case ColumnType::kText:
        AppendJsonString(&out, value.asString());
        break;
      case ColumnType::kReal:
        out += RealText(value.asDouble());
        break;
      case ColumnType::kInteger:
        out += value.type() == Json::uintValue ? std::to_string(value.asUInt())
                                               : std::to_string(value.asInt());
        break;
    }
  }
  if (open_object) out += '}';
  return out + "}";
}

std::string JsonLine(const ScanEntry& entry) {
  std::string line = "{";
  line.reserve(4096);
  const std::vector<ScanColumn>& columns = ScanColumns();
  for (size_t i = 0; i < kEntryColumnCount; ++i) {
    const ScanColumn& column = columns[i];
    AppendMember(&line, column.name.c_str(), CellJson(column.type, column.member(entry)));
  }
  if (entry.status != ScanStatus::kOk && !entry.records_read) {
    AppendMember(&line, "records", "null");
  } else {
    // Records in document order: JsonCpp would sort the record keys.
    std::string records = "{";
    for (const GroupLayout& group : kGroups) {
      for (size_t r = 0; r < group.record_count; ++r) {
        const RecordLayout& layout = *group.records[r];
        const std::vector<unsigned char>& bytes = entry.records[layout.chunk_id];
        if (bytes.size() != layout.size) continue;
        AppendMember(&records, layout.key, RecordJson(layout, bytes.data()));
      }
    }
    AppendMember(&line, "records", records + "}");
  }
  line += "}\n";
  return line;
}

bool StartsLikeAFormula(const std::string& cell) {
  return !cell.empty() && std::strchr("=+-@\t\r", cell[0]) != nullptr && cell[0] != '\0';
}

void AppendCsvCell(std::string* row, const std::string& cell, bool safe) {
  const bool mark = safe && StartsLikeAFormula(cell);
  if (!mark && cell.find_first_of("\",\r\n") == std::string::npos) {
    *row += cell;
    return;
  }
  // A marked cell is always quoted, so that the apostrophe is plainly the
  // cell's own first character.
  *row += '"';
  if (mark) *row += '\'';
  for (char c : cell) {
    if (c == '"') *row += '"';
    *row += c;
  }
  *row += '"';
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

void AppendCsvValue(std::string* row, ColumnType type, const ScanCell& cell, bool safe) {
  if (cell.missing) return;
  switch (type) {
    case ColumnType::kInteger:
      *row += std::to_string(cell.integer);
      break;
    case ColumnType::kReal:
      *row += std::isnan(cell.real) ? "NaN" : RealText(cell.real);
      break;
    case ColumnType::kText:
      AppendCsvCell(row, cell.text, safe);
      break;
  }
}

std::string CsvRow(const ScanEntry& entry, bool safe) {
  const std::vector<ScanColumn>& columns = ScanColumns();
  const std::vector<ScanCell> cells = RowCells(entry);
  std::string row;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row += ',';
    AppendCsvValue(&row, columns[i].type, cells[i], safe);
  }
  row += '\n';
  return row;
}

}  // namespace vxtools
