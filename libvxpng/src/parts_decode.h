// The image data of a non-interlaced picture with a part table (vxPT),
// decoded part by part on the calling thread and idle pool workers: each
// thread inflates a part on its own and de-filters its rows into the map as
// they come out. A part is trusted only as far as it proves itself: its
// data inflates (with no history before its start) to exactly its rows and
// nothing more, a later part's data ends where the next part starts, on a
// block boundary and without the final block, the last part's data ends
// with the final block followed by the Adler-32 of the whole stream
// (combined from the parts'), and a later part's first row uses filter None
// or Sub. Any other outcome, damage included, is parts_refused: the caller
// then decodes the stream from its start, which gives the same map and the
// same verdict as for a file without a table. Nothing is written outside
// the map's rows of the part being decoded.
#ifndef VXPNG_PARTS_DECODE_H
#define VXPNG_PARTS_DECODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "idat_decoder.h"
#include "part_table.h"

namespace vxpng {

// A run of the zlib stream's bytes, in stream order.
struct stream_piece {
    const unsigned char *data;
    size_t size;
};

// Not a result code: the table did not hold for this stream.
constexpr int parts_refused = 1;

// Raw image data (filter bytes included) from which a file's parts decode
// at once by default: a part costs about what its rows cost on one thread,
// so a second core pays from about the size at which a thread's hand-off
// does.
constexpr uint64_t parts_threshold = uint64_t(512) << 10;

// Decodes the zlib stream given as pieces (stream_size bytes in all, its
// two header bytes included) of a picture of the given rows into map (rows
// stride bytes apart) by parts (a table parse_part_table accepted), on up
// to threads threads. Returns 0, parts_refused or VXPNG_ENOMEM.
int decode_parts(const picture_rows &rows, unsigned char *map, size_t stride, const stream_piece *pieces,
                 size_t piece_count, uint64_t stream_size, const std::vector<image_part> &parts,
                 unsigned threads);

} // namespace vxpng

#endif
