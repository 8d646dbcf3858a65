// One entry as a row of typed cells, one per scan column: what the CSV
// writes and what the Python binding turns into a pandas frame.
#ifndef VXPNG_SCAN_CELLS_H
#define VXPNG_SCAN_CELLS_H

#include <vector>

#include "scan/scan_entry.h"

namespace vxtools {

// The cells of `entry`, in the order of ScanColumns().
std::vector<ScanCell> RowCells(const ScanEntry& entry);

}  // namespace vxtools

#endif  // VXPNG_SCAN_CELLS_H
