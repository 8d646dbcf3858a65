// One entry as a row of typed cells, one per scan column: what the CSV
// writes and what the Python binding turns into a pandas frame.
#ifndef VXPNG_SCAN_CELLS_H
#define VXPNG_SCAN_CELLS_H

#include <vector>

#include "scan/scan_columns.h"
#include "scan/scan_entry.h"

namespace vxtools {

// The cell of `column` for `entry`: an entry member's as its column takes
// it; a record member's value as the document shows it, missing when the
// entry does not hold the record.
ScanCell ColumnCell(const ScanColumn& column, const ScanEntry& entry);

// The cells of `entry`, in the order of ScanColumns().
std::vector<ScanCell> RowCells(const ScanEntry& entry);

}  // namespace vxtools

#endif  // VXPNG_SCAN_CELLS_H
