// One scanned file: its outcome as `vxpng PATH` would report it, the
// picture's header and the bytes of every record it holds.
#ifndef VXPNG_SCAN_ENTRY_H
#define VXPNG_SCAN_ENTRY_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace vxpng {

enum class ScanStatus { kOk, kNotAnnotated, kError };

// The code of a file that cannot be opened or read (FileUtility's -11).
constexpr int kScanOpenFailed = -11;

struct ScanEntry {
  std::string path;
  ScanStatus status = ScanStatus::kError;
  bool has_code = false;  // false for a file that is not annotated
  int code = 0;           // 0 for ok; the library's code; -11
  std::string error;      // empty for ok
  bool has_picture = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 0;
  uint8_t color_type = 0;
  // Indexed by chunk identifier; empty when the file does not hold the
  // record at its catalogue length.
  std::array<std::vector<unsigned char>, kRecordCount> records;
  // The entry's output text, when the scan's prepare step made one.
  std::string text;
};

const char* StatusName(ScanStatus status);

// An entry for a path that failed before any file was read (a directory
// that cannot be listed, say): error -11 with `message`.
ScanEntry FailedEntry(const std::string& path, const std::string& message);

// Reads one file. Records only, or with `verify` the full decode as
// `vxpng` does it. Never throws on a bad file; std::bad_alloc may pass.
ScanEntry ScanFile(const std::string& path, bool verify);

}  // namespace vxpng

#endif  // VXPNG_SCAN_ENTRY_H
