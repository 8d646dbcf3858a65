/*
 * Builds the fixed list of columns that a scan's table has, each with a name and a type. The list
 * starts with the entry's own members, whose cells are taken by small functions, and goes on with
 * a column for each field of the records in the layout tables. ScanColumns builds it on first use
 * and then hands out the same vector. RecordColumns finds a record's stretch of that list through
 * ranges computed once from it, so the ranges and the list must agree on order.
 */
#include "scan/scan_columns.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vxtools {
namespace {

// With `present` false the value is dropped and the cell keeps its default 0, so callers may pass
// a member that was never filled in.
ScanCell Integer(bool present, int64_t value) {
  ScanCell cell;
  cell.missing = !present;
  if (present) cell.integer = value;
  return cell;
}

// An empty string with `present` true is still a cell that is there, not a null.
ScanCell Text(bool present, std::string value) {
  ScanCell cell;
  cell.missing = !present;
  if (present) cell.text = std::move(value);
  return cell;
}

// The entry's own members: the outcome as `vxpng PATH` reports it (code
// null for a file that is not annotated, error null for ok), then the
// picture's header (null when the file's header was not read), then the
// file's size and modification time when scanned (null when it cannot be
// examined), by which vxpng-edit --from-table sees a file changed since,
// where a damaged file failed, and with --verify the picture's decode: its
// code (0 when it decoded) and message.
struct EntryColumn {
  const char* name;
  ColumnType type;
  // Set for the path alone, whose text is the bytes as given and so need not be UTF-8.
  bool is_path;
  // A plain function pointer, so the functions in the table below cannot capture anything; all
  // they see is the entry.
  ScanCell (*cell)(const ScanEntry& entry);
};

using Entry = const ScanEntry&;
// The order of these rows is the order of the columns.
const EntryColumn kEntryColumns[] = {
    {"path", ColumnType::kText, true, [](Entry e) { return Text(true, e.path); }},
    {"status", ColumnType::kText, false, [](Entry e) { return Text(true, StatusName(e.status)); }},
    {"code", ColumnType::kInteger, false, [](Entry e) { return Integer(e.has_code, e.code); }},
    {"error", ColumnType::kText, false,
     [](Entry e) { return Text(e.status != ScanStatus::kOk, e.error); }},
    {"width", ColumnType::kInteger, false, [](Entry e) { return Integer(e.has_picture, e.width); }},
    {"height", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.has_picture, e.height); }},
    {"bit_depth", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.has_picture, e.bit_depth); }},
    {"color_type", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.has_picture, e.color_type); }},
    {"file_size", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.has_stamp, static_cast<int64_t>(e.file_size)); }},
    {"mtime_ns", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.has_stamp, e.mtime_ns); }},
    // Where a damaged file failed: null unless the load could place it.
    {"damage", ColumnType::kText, false, [](Entry e) { return Text(e.has_damage, e.damage); }},
    {"damage_chunk", ColumnType::kText, false,
     [](Entry e) { return Text(e.has_damage && !e.damage_chunk.empty(), e.damage_chunk); }},
    {"damage_chunk_index", ColumnType::kInteger, false,
     [](Entry e) {
       // Tied to the chunk's name as well, so this cell and damage_chunk are null together.
       return Integer(e.has_damage && !e.damage_chunk.empty(), e.damage_chunk_index);
     }},
    {"damage_record", ColumnType::kText, false,
     [](Entry e) { return Text(e.has_damage && !e.damage_record.empty(), e.damage_record); }},
    {"damage_offset", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.has_damage, static_cast<int64_t>(e.damage_offset)); }},
    {"damage_row", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.has_damage && e.damage_row >= 0, e.damage_row); }},
    {"picture_code", ColumnType::kInteger, false,
     [](Entry e) { return Integer(e.picture_checked, e.picture_code); }},
    {"picture_error", ColumnType::kText, false,
     [](Entry e) { return Text(e.picture_checked && e.picture_code != 0, e.picture_error); }},
};
// BuildRanges takes the columns from kEntryColumnCount on to be record fields, so a row added
// above needs the constant raised with it.
static_assert(sizeof kEntryColumns / sizeof kEntryColumns[0] == kEntryColumnCount,
              "kEntryColumnCount counts the entry's columns");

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
  // Versions are shown as text too.
  return ColumnType::kText;
}

// The key a field sorts under in its record node, then inside its object.
bool DocumentOrder(const FieldLayout* a, const FieldLayout* b) {
  const char* a_top = a->object ? a->object : a->key;
  const char* b_top = b->object ? b->object : b->key;
  // Compares bytes, so "Z" comes before "a". A field "x" inside object "b" sorts as "b" here,
  // ahead of a top-level "c".
  const int top = std::strcmp(a_top, b_top);
  if (top != 0) return top < 0;
  return std::strcmp(a->key, b->key) < 0;
}

std::vector<ScanColumn> BuildColumns() {
  std::vector<ScanColumn> columns;
  for (const EntryColumn& entry : kEntryColumns) {
    ScanColumn column{entry.name, entry.type};
    column.member = entry.cell;
    column.is_path = entry.is_path;
    columns.push_back(std::move(column));
  }
  for (const GroupLayout& group : kGroups) {
    for (size_t r = 0; r < group.record_count; ++r) {
      const RecordLayout* record = group.records[r];
      std::vector<const FieldLayout*> fields;
      for (size_t f = 0; f < record->field_count; ++f) fields.push_back(&record->fields[f]);
      // Only the pointers are sorted; the layout table keeps its own order.
      std::sort(fields.begin(), fields.end(), DocumentOrder);
      for (const FieldLayout* field : fields) {
        // Gives "record.key", or "record.object.key" for a field inside an object.
        std::string name = std::string(record->key) + ".";
        if (field->object) name += std::string(field->object) + ".";
        name += field->key;
        ScanColumn column{std::move(name), FieldColumnType(*field)};
        column.record = record;
        column.field = field;
        columns.push_back(std::move(column));
      }
    }
  }
  return columns;
}

std::vector<ColumnRange> BuildRanges() {
  std::vector<ColumnRange> ranges(kRecordCount, ColumnRange{0, 0});
  const std::vector<ScanColumn>& columns = ScanColumns();
  for (size_t i = kEntryColumnCount; i < columns.size(); ++i) {
    // Ranges are half-open and indexed by chunk identifier. They hold because BuildColumns puts a
    // record's fields side by side: with 18 entry columns, a first record of three fields gets
    // first 18 and last 21. A record without columns keeps 0, 0, an empty range.
    ColumnRange& range = ranges[columns[i].record->chunk_id];
    // A last of 0 means not seen yet, since a range that was set ends past the entry columns.
    if (range.last == 0) range.first = i;
    range.last = i + 1;
  }
  return ranges;
}

}  // namespace

const char* ColumnTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger:
      return "integer";
    case ColumnType::kReal:
      return "real";
    case ColumnType::kText:
      break;
  }
  return "text";
}

ColumnRange RecordColumns(int chunk_id) {
  // Building the ranges calls ScanColumns, so BuildColumns must not call back here. The identifier
  // is used as an index unchecked and must be from 0 to kRecordCount - 1.
  static const std::vector<ColumnRange> ranges = BuildRanges();
  return ranges[chunk_id];
}

const std::vector<ScanColumn>& ScanColumns() {
  // Initialised once even when several threads arrive together, and unchanged afterwards, so
  // references to its columns stay valid while the program runs.
  static const std::vector<ScanColumn> columns = BuildColumns();
  return columns;
}

}  // namespace vxtools
