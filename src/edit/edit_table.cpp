/*
 * Turns the text of a scan table into rows, each a path with the edit plan for that file.
 * ReadTable picks a reader by the name's ending, then refuses a table in which two rows give the
 * same path. Both readers resolve member names through FindMember and test values through
 * CheckValue before they keep a row. An error leaves a message that begins with the table's name
 * and no rows at all, so a caller cannot act on half a table.
 */
#include "edit/edit_table.h"

#include <json/reader.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "diff/record_diff.h"
#include "records/infinite_numbers.h"
#include "scan/scan_columns.h"

namespace vxtools {
namespace {

// Only text is folded to lower case, so suffix must be given in lower case: ".csv" matches
// "SCAN.CSV". The cast matters because tolower is undefined for negative char values.
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
      return false;
  return true;
}

// Looks at the first kEntryColumnCount scan columns only, so ScanColumns() must hold at least that
// many, with the entry columns in front.
bool IsEntryColumn(const std::string& name) {
  const std::vector<ScanColumn>& columns = ScanColumns();
  for (size_t i = 0; i < kEntryColumnCount; ++i)
    if (columns[i].name == name) return true;
  return false;
}

// One CSV record (RFC 4180) from *pos; false at the end of the text. A
// quote left open is an error.
bool NextCsvRecord(const std::string& text, size_t* pos, std::vector<std::string>* cells,
                   size_t* line, std::string* error) {
  cells->clear();
  // False with *error left empty means the text is used up, false with a message means a bad
  // record. The caller must therefore pass in an empty error.
  if (*pos >= text.size()) return false;
  std::string cell;
  bool quoted = false, was_quoted = false;
  while (*pos < text.size()) {
    const char c = text[(*pos)++];
    if (quoted) {
      // Inside a quoted cell a doubled quote stands for one quote and a single one closes the
      // cell: "a""b" gives a"b.
      if (c == '"') {
        if (*pos < text.size() && text[*pos] == '"') {
          cell += '"';
          ++*pos;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++*line;
        cell += c;
      }
    } else if (c == '"' && cell.empty() && !was_quoted) {
      quoted = was_quoted = true;
    } else if (c == ',') {
      cells->push_back(std::move(cell));
      cell.clear();
      was_quoted = false;
    } else if (c == '\n' || c == '\r') {
      // CR LF is one line end. Taken as two, it would add a blank record after each row and double
      // the line numbers.
      if (c == '\r' && *pos < text.size() && text[*pos] == '\n') ++*pos;
      ++*line;
      cells->push_back(std::move(cell));
      return true;
    } else {
      cell += c;
    }
  }
  if (quoted) {
    *error = "a quoted cell is not closed";
    return false;
  }
  // The last record may lack a line end, and a final comma still yields its empty cell: "a," gives
  // two cells.
  cells->push_back(std::move(cell));
  return true;
}

// strtoll stops at the first character it cannot use, so "12x" fails on *end, and a number out of
// range sets errno. errno is cleared first because strtoll does not reset it on success.
bool ParseStamp(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0;
}

TableResult ReadCsv(const std::string& name, const std::string& text) {
  TableResult result;
  size_t pos = 0, line = 1;
  std::vector<std::string> header, cells;
  // Left in, the mark would become part of the first column's name, and a leading path column
  // would not be recognised.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // a spreadsheet's byte order mark
  if (!NextCsvRecord(text, &pos, &header, &line, &result.error)) {
    if (result.error.empty())
      result.error = name + ": empty table (no header row)";
    else
      result.error = name + " line 1: " + result.error;
    return result;
  }
  // What each column is: -1 read past, -2 path, -3 file_size, -4 mtime_ns,
  // else the index of its member.
  std::vector<int> role(header.size(), -1);
  // A header of path, width and one member column gives the roles -2, -1 and 0, where 0 points at
  // members[0].
  std::vector<MemberRef> members;
  bool has_path = false, has_size = false, has_mtime = false;
  for (size_t c = 0; c < header.size(); ++c) {
    const std::string& column = header[c];
    if (column == "path") {
      role[c] = -2;
      has_path = true;
    } else if (column == "file_size") {
      role[c] = -3;
      has_size = true;
    } else if (column == "mtime_ns") {
      role[c] = -4;
      has_mtime = true;
    } else if (!IsEntryColumn(column)) {
      MemberRef member;
      std::string error;
      if (!FindMember(column, &member, &error)) {
        result.error = name + ": column '" + column + "': " + error;
        return result;
      }
      role[c] = static_cast<int>(members.size());
      members.push_back(member);
    }
  }
  if (!has_path) {
    result.error = name + ": no 'path' column, which names the file of each row";
    return result;
  }
  // Says only that both columns exist; a row whose stamp cells are empty or unreadable still ends
  // up without has_stamp.
  result.has_stamps = has_size && has_mtime;
  for (;;) {
    // Taken before the read, because quoted line ends can move line well past the row's first
    // line.
    const size_t row_line = line;
    if (!NextCsvRecord(text, &pos, &cells, &line, &result.error)) {
      if (!result.error.empty())
        result.error = name + " line " + std::to_string(row_line) + ": " + result.error;
      break;
    }
    if (cells.size() == 1 && cells[0].empty()) continue;  // a blank line
    if (cells.size() != header.size()) {
      result.error = name + " line " + std::to_string(row_line) + ": " +
                     std::to_string(cells.size()) + " cells where the header has " +
                     std::to_string(header.size());
      break;
    }
    TableRow row;
    row.plan.from_table = true;
    long long size = 0, mtime = 0;
    bool got_size = false, got_mtime = false;
    for (size_t c = 0; c < cells.size(); ++c) {
      const std::string& cell = cells[c];
      if (role[c] == -2) {
        row.path = cell;
      } else if (role[c] == -3) {
        got_size = ParseStamp(cell, &size);
      } else if (role[c] == -4) {
        got_mtime = ParseStamp(cell, &mtime);
      } else if (role[c] >= 0 && !cell.empty()) {
        const MemberRef& member = members[static_cast<size_t>(role[c])];
        MemberSet set{member, {}};
        std::string error;
        if (!ParseValue(*member.field, cell, &set.value, &error) ||
            !CheckValue(member, set.value, &error)) {
          result.error =
              name + " line " + std::to_string(row_line) + ", column '" + header[c] + "': " + error;
          result.rows.clear();
          return result;
        }
        row.plan.sets.push_back(std::move(set));
      }
    }
    if (row.path.empty()) {
      result.error = name + " line " + std::to_string(row_line) + ": empty path";
      break;
    }
    // A negative size would wrap to a huge number in the cast below. Such a row counts as
    // unstamped, so has_stamp must be checked before stamp is used.
    row.plan.has_stamp = got_size && got_mtime && size >= 0;
    row.plan.stamp.size = static_cast<unsigned long long>(size);
    row.plan.stamp.mtime_ns = mtime;
    result.rows.push_back(std::move(row));
  }
  // All or nothing: an error in the fifth row drops the four good ones too.
  if (!result.error.empty()) result.rows.clear();
  return result;
}

// The members a JSON line's record node gives.
bool ReadRecordNode(const RecordLayout& layout, const Json::Value& node, EditPlan* plan,
                    std::string* error) {
  // A null or empty record node sets nothing; it does not delete the record.
  if (node.isNull() || (node.isString() && node.asString().empty())) return true;
  if (!node.isObject()) {
    *error = std::string(layout.key) + ": expected a record object";
    return false;
  }
  for (const std::string& key : node.getMemberNames()) {
    const Json::Value& value = node[key];
    // One level of nesting is flattened: {"a": {"b": 1}} gives the name a/b, and an empty object
    // gives none. The pointers refer into node, which outlives them.
    std::vector<std::pair<std::string, const Json::Value*>> members;
    if (value.isObject()) {
      for (const std::string& inner : value.getMemberNames())
        members.push_back({key + "/" + inner, &value[inner]});
    } else {
      members.push_back({key, &value});
    }
    for (const auto& m : members) {
      MemberRef member;
      const std::string path = std::string(layout.key) + "." + m.first;
      if (!FindMember(path, &member, error)) return false;
      // A bare key reaching into a sub-object is no member at the top.
      if (member.field->object && m.first.find('/') == std::string::npos) {
        *error = std::string(layout.key) + " has no member '" + m.first + "' at its top";
        return false;
      }
      if (!CheckValue(member, *m.second, error)) {
        *error = MemberName(layout, *member.field) + ": " + *error;
        return false;
      }
      // Members before a failing one stay in the plan, so the caller must drop the whole row when
      // this function returns false.
      plan->sets.push_back({member, *m.second});
    }
  }
  return true;
}

TableResult ReadJsonLines(const std::string& name, const std::string& text) {
  TableResult result;
  Json::CharReaderBuilder builder;
  // This has to come before the next setting, since strictMode writes its own false for
  // allowSpecialFloats. It also makes the parser refuse comments, repeated keys and text after the
  // object.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["allowSpecialFloats"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  bool all_stamped = true, any = false;
  size_t line_number = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Without a final line end, end is the text's size and pos goes one past it, which ends the
    // loop.
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string where = name + " line " + std::to_string(line_number);
    Json::Value root;
    std::string errors;
    const std::string json = SpellInfiniteNumbers(line);
    bool parsed = false;
    try {
      parsed = reader->parse(json.data(), json.data() + json.size(), &root, &errors);
    } catch (const Json::Exception& e) {
      // Nesting past the parser's limit is the line's fault; anything else
      // it throws is out of memory.
      if (!std::strstr(e.what(), "stackLimit")) throw;
      errors = e.what();
    }
    if (!parsed || !root.isObject()) {
      // The two finds cut the parser's report at its second line end; with fewer line ends they
      // give npos and the whole report is kept. Valid JSON that is no object has no report, so the
      // brackets are left out.
      result.error =
          where + ": not a JSON object" +
          (errors.empty()
               ? ""
               : " (" + errors.substr(0, errors.find('\n', errors.find('\n') + 1)) + ")");
      break;
    }
    TableRow row;
    row.plan.from_table = true;
    bool got_size = false, got_mtime = false;
    for (const std::string& key : root.getMemberNames()) {
      const Json::Value& value = root[key];
      if (key == "path") {
        if (!value.isString()) {
          result.error = where + ": path: expected a string";
          break;
        }
        row.path = value.asString();
      } else if (key == "file_size" && value.isUInt64()) {
        row.plan.stamp.size = value.asUInt64();
        got_size = true;
      } else if (key == "mtime_ns" && value.isInt64()) {
        row.plan.stamp.mtime_ns = value.asInt64();
        got_mtime = true;
      } else if (key == "records") {
        if (value.isNull()) continue;
        if (!value.isObject()) {
          result.error = where + ": records: expected an object";
          break;
        }
        for (const std::string& record : value.getMemberNames()) {
          const RecordLayout* layout = FindRecord(record.c_str());
          std::string error;
          if (!layout) error = "unknown record '" + record + "'";
          // The order of the tests matters: layout is null for an unknown record, and the
          // non-empty error keeps it from being dereferenced.
          if (!error.empty() || !ReadRecordNode(*layout, value[record], &row.plan, &error)) {
            result.error = where + ": records." + error;
            break;
          }
        }
        // The break above leaves only the loop over records; this one leaves the loop over the
        // line's keys.
        if (!result.error.empty()) break;
      } else if (!IsEntryColumn(key)) {
        result.error = where + ": unknown member '" + key + "'";
        break;
      }
    }
    if (!result.error.empty()) break;
    if (row.path.empty()) {
      result.error = where + ": no path";
      break;
    }
    any = true;
    row.plan.has_stamp = got_size && got_mtime;
    all_stamped = all_stamped && row.plan.has_stamp;
    result.rows.push_back(std::move(row));
  }
  if (!result.error.empty()) result.rows.clear();
  // With no header to go by, one row lacking a stamp makes this false for the whole table. A table
  // without rows keeps it true.
  result.has_stamps = !any || all_stamped;
  return result;
}

}  // namespace

TableResult ReadTable(const std::string& name, const std::string& text) {
  TableResult result = EndsWith(name, ".csv") ? ReadCsv(name, text) : ReadJsonLines(name, text);
  // A file named twice would be refused at its second row as changed since
  // the scan, after its first was written: refuse the table instead.
  std::map<std::string, size_t> rows;
  for (size_t i = 0; result.ok() && i < result.rows.size(); ++i) {
    // emplace keeps the first row's number if the path is already there. Paths a, b, a are
    // reported as data rows 1 and 3, a count that leaves out the header and blank lines.
    const auto found = rows.emplace(result.rows[i].path, i + 1);
    if (found.second) continue;
    result.error = name + ": " + result.rows[i].path + " is named by data rows " +
                   std::to_string(found.first->second) + " and " + std::to_string(i + 1);
    result.rows.clear();
  }
  return result;
}

}  // namespace vxtools
