// One scanned file: its outcome as `vxpng PATH` would report it, the
// picture's header and the bytes of every record it holds.
#ifndef VXPNG_SCAN_ENTRY_H
#define VXPNG_SCAN_ENTRY_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace vxtools {

// kNotAnnotated: a PNG without records; kEmpty: a file of no bytes; kNotPng:
// a file (or a fifo, a device) that holds no PNG.
enum class ScanStatus { kOk, kNotAnnotated, kError, kEmpty, kNotPng };

// The code of a file that cannot be opened or read (FileUtility's -11).
constexpr int kScanOpenFailed = -11;

// One value of a scan column (see scan_columns.h and scan_cells.h).
struct ScanCell {
  bool missing = true;  // null: a failed entry's member, a missing record
  int64_t integer = 0;  // ColumnType::kInteger
  double real = 0;      // ColumnType::kReal (may be NaN or infinite)
  std::string text;     // ColumnType::kText: UTF-8, the document's characters
                        // (the path: its bytes as given)
};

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
  // The file's size and modification time (ns since 1970) as the scan
  // began to read it.
  bool has_stamp = false;
  uint64_t file_size = 0;
  int64_t mtime_ns = 0;
  // Where the load found the file damaged (an error entry with a library
  // code whose load could place it): the kind's text, the chunk's type and
  // index, the record's key for a vxRC (empty when unknown), the byte
  // offset, and the image data row (-1: none).
  bool has_damage = false;
  std::string damage;
  std::string damage_chunk;
  uint32_t damage_chunk_index = 0;
  std::string damage_record;
  uint64_t damage_offset = 0;
  int64_t damage_row = -1;
  // The records were read: an ok file, or with `verify` a file whose records
  // load but whose picture does not.
  bool records_read = false;
  // With `verify`: the picture was decoded (picture_code 0) or found damaged
  // (the library's code and message) after its records were read.
  bool picture_checked = false;
  int picture_code = 0;
  std::string picture_error;
  // Indexed by chunk identifier; empty when the file does not hold the
  // record at its catalogue length.
  std::array<std::vector<unsigned char>, kRecordCount> records;
  // The entry's output, when the scan's prepare step made it: the text of
  // its line, or its typed cells (see scan_cells.h).
  std::string text;
  std::vector<ScanCell> cells;
};

const char* StatusName(ScanStatus status);

// An entry for a path that failed before any file was read (a directory
// that cannot be listed, say): error -11 with `message`.
ScanEntry FailedEntry(const std::string& path, const std::string& message);

// Reads one file. Records only, or with `verify` the full decode as
// `vxpng` does it; a file whose picture fails to decode keeps its records
// and picture header then. A PNG without records gets its picture header.
// Never throws on a bad file; std::bad_alloc may pass.
ScanEntry ScanFile(const std::string& path, bool verify);

}  // namespace vxtools

#endif  // VXPNG_SCAN_ENTRY_H
