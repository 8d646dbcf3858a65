// vxpng-scan's writers on hostile records: every record's bytes, the path
// and the message come from the input. Properties: a record node is the
// document writer's text to the byte; a JSON line is one line; a CSV row
// parses back (RFC 4180) into exactly one cell per column, each path and
// text cell as written.
#include <json/writer.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "records/document_text.h"
#include "records/record_reader.h"
#include "scan/scan_cells.h"
#include "scan/scan_columns.h"
#include "scan/scan_writers.h"

namespace {

std::vector<std::string> ParseCsvRow(const std::string& row) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (quoted) {
      if (c == '"' && i + 1 < row.size() && row[i + 1] == '"')
        cells.back() += row[++i];
      else if (c == '"')
        quoted = false;
      else
        cells.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else if (c == '\n') {
      FUZZ_CHECK(i + 1 == row.size());  // a bare newline ends the row
    } else {
      cells.back() += c;
    }
  }
  FUZZ_CHECK(!quoted);
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  vxtools::ScanEntry entry;
  const uint8_t flags = data[0];
  const size_t text_length = data[1] % 64;
  data += 2;
  size -= 2;
  const size_t take = text_length < size ? text_length : size;
  entry.path.assign(reinterpret_cast<const char*>(data), take);
  entry.error = entry.path;
  data += take;
  size -= take;
  entry.status = static_cast<vxtools::ScanStatus>(flags % 3);
  entry.has_code = flags & 4;
  entry.code = -static_cast<int>(flags >> 4);
  entry.has_picture = flags & 8;
  for (size_t id = 0; id < vxtools::kRecordCount; ++id) {
    const vxtools::RecordLayout& layout = *vxtools::FindRecord(static_cast<int>(id));
    if (size < layout.size) break;
    entry.records[id].assign(data, data + layout.size);
    data += layout.size;
    size -= layout.size;
    const std::string expected = Json::writeString(
        vxtools::OneLineWriterSettings(), vxtools::ReadRecord(layout, entry.records[id].data()));
    FUZZ_CHECK(vxtools::RecordJson(layout, entry.records[id].data()) == expected);
  }

  const std::string line = vxtools::JsonLine(entry);
  FUZZ_CHECK(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);

  const std::string row = vxtools::CsvRow(entry);
  const std::vector<std::string> cells = ParseCsvRow(row);
  const std::vector<vxtools::ScanColumn>& columns = vxtools::ScanColumns();
  FUZZ_CHECK(cells.size() == columns.size());
  FUZZ_CHECK(cells[0] == entry.path);
  const std::vector<vxtools::ScanCell> typed = vxtools::RowCells(entry);
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].type == vxtools::ColumnType::kText && !typed[i].missing)
      FUZZ_CHECK(cells[i] == typed[i].text);
  return 0;
}
