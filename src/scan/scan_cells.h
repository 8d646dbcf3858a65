// One entry as a row of typed cells, one per scan column: what the CSV
// writes and what the Python binding turns into a pandas frame.
#ifndef VXPNG_SCAN_CELLS_H
#define VXPNG_SCAN_CELLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "scan/scan_entry.h"

namespace vxpng {

struct ScanCell {
  bool missing = true;  // null: a failed entry's member, a missing record
  int64_t integer = 0;  // ColumnType::kInteger
  double real = 0;      // ColumnType::kReal (may be NaN or infinite)
  std::string text;     // ColumnType::kText: UTF-8, the document's characters
                        // (the path: its bytes as given)
};

// The cells of `entry`, in the order of ScanColumns().
std::vector<ScanCell> RowCells(const ScanEntry& entry);

}  // namespace vxpng

#endif  // VXPNG_SCAN_CELLS_H
