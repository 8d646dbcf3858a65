// The scanner's two output forms, as plain functions of an entry: a JSON
// line and a CSV row (RFC 4180 quoting). Both hold record values exactly as
// the document shows them.
#ifndef VXPNG_SCAN_WRITERS_H
#define VXPNG_SCAN_WRITERS_H

#include <string>

#include "scan/scan_columns.h"
#include "scan/scan_entry.h"

namespace vxtools {

// One JSON object and a newline. Members: path, status, code, error, width,
// height, bit_depth, color_type, picture_code, picture_error, records (the
// records the file holds, in document order, each as its document node; NaN
// as null; null when its records were not read).
std::string JsonLine(const ScanEntry& entry);

// The CSV header row and one entry's row, each ending in a newline. Cells:
// numbers as the document prints them (NaN as "NaN"), texts as the
// document's characters in UTF-8, empty for a null. With `safe`, the
// spreadsheet-safe form: a text cell that a spreadsheet would run as a
// formula (one starting with = + - @ TAB or CR) gets a leading apostrophe,
// as OWASP's CSV injection guidance asks; numbers are never changed.
std::string CsvHeader();
std::string CsvRow(const ScanEntry& entry, bool safe = false);

// True for a cell starting with = + - @ TAB or CR.
bool StartsLikeAFormula(const std::string& cell);

// One CSV cell, quoted when it holds a quote, a comma, CR or LF; with
// `safe`, a cell that starts like a formula is quoted with a leading
// apostrophe.
void AppendCsvCell(std::string* row, const std::string& cell, bool safe = false);

// One cell of a column of `type` as the CSV row writes it (nothing for a
// missing cell), and as a JSON line writes an entry member ("null" for a
// missing cell; a record member's text, taken by ColumnCell, gives the
// same JSON as RecordJson writes for the record's bytes). Anything that
// shows a scan's cells outside a scan (the viewer's export) writes them
// with these.
void AppendCsvValue(std::string* row, ColumnType type, const ScanCell& cell, bool safe = false);
std::string CellJson(ColumnType type, const ScanCell& cell);

// A record's node as the document's writer puts it on one line (members in
// byte order of their keys); `record` holds layout.size bytes.
std::string RecordJson(const RecordLayout& layout, const unsigned char* record);

// A real as the document prints it ("40.0", "0.10000000149011612", null
// for NaN, 1e+9999 for infinity).
std::string RealText(double value);

}  // namespace vxtools

#endif  // VXPNG_SCAN_WRITERS_H
