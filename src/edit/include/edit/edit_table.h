// The table vxpng-scan writes (CSV or JSON lines), edited elsewhere, read
// back as one edit plan per row.
#ifndef VXPNG_EDIT_EDIT_TABLE_H
#define VXPNG_EDIT_EDIT_TABLE_H

#include <string>
#include <vector>

#include "edit/file_edit.h"

namespace vxtools {

struct TableRow {
  std::string path;
  EditPlan plan;
};

struct TableResult {
  std::vector<TableRow> rows;
  std::string error;  // "TABLE line 3: ..."; empty on success
  // The table has no file_size and mtime_ns columns, so that a file
  // changed since the scan cannot be told.
  bool has_stamps = true;
  bool ok() const { return error.empty(); }
};

// Reads the table in `text`; `name` names it in messages and tells its form
// (a name ending in .csv is CSV, any other JSON lines). Only the record
// members the table gives are set: an empty cell (CSV) or an absent member
// (JSON lines) leaves the member as the file holds it. Columns of the scan
// entry (status, width, ...) are read past; any other column must name a
// catalogue member; a path may be named by one row only.
TableResult ReadTable(const std::string& name, const std::string& text);

}  // namespace vxtools

#endif  // VXPNG_EDIT_EDIT_TABLE_H
