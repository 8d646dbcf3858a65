// The part table (chunk vxPT): where each independently inflatable part of
// a picture's image data starts, by row and by byte of the zlib stream, so
// that a reader can inflate and de-filter the parts on several threads.
// The table is advice: a reader that finds it wrong ignores it and decodes
// the stream from its start, as it would without it.
#ifndef VXPNG_PART_TABLE_H
#define VXPNG_PART_TABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "out_buffer.h"

namespace vxpng {

constexpr char part_table_type[5] = "vxPT";
constexpr unsigned char part_table_version = 1;
// Bytes of the table's head (version, part count) and of each entry (first
// row, stream offset).
constexpr size_t part_table_head = 5, part_table_entry = 12;
// A part holds at least its closing empty stored block.
constexpr uint64_t part_min_bytes = 5;
// Offsets counted from the zlib stream's first byte: the first part starts
// after the two header bytes.
constexpr uint64_t first_part_offset = 2;
// The stream's size when a reader does not know it yet.
constexpr uint64_t stream_size_unknown = UINT64_MAX;

struct image_part {
    uint32_t first_row; // the part's first row
    uint64_t offset;    // its first byte, counted from the zlib stream's start
};

// Appends the vxPT chunk for parts[0, n) to out. False when out of memory.
bool write_part_table(out_buffer &out, const image_part *parts, size_t n);

// Why a table was ignored.
enum class part_table_fault {
    none,
    version, // another version: not ours to read
    length,  // the chunk's length does not match its part count
    count,   // no parts, or more parts than rows
    first,   // the first part does not start at row 0, stream byte 2
    rows,    // first rows not increasing, or past the picture
    offsets, // offsets not increasing by a part's least size, or past the stream
};

// Reads the chunk data (size bytes) of a picture of height rows whose zlib
// stream is stream_size bytes (stream_size_unknown: not checked) into
// *parts. Reads nothing outside data[0, size); on a fault *parts is empty.
part_table_fault parse_part_table(const unsigned char *data, size_t size, uint32_t height,
                                  uint64_t stream_size, std::vector<image_part> *parts);

// A line naming the fault, for logs and tests.
const char *part_table_fault_text(part_table_fault fault);

} // namespace vxpng

#endif
