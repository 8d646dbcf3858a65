// Raw rows (filter byte first) rebuilt into the map, for the stream-order
// decoder (on one thread and the pipeline's worker): 16-bit samples
// become little-endian on the way in (the filters work on each byte of a
// pixel apart, so they give the same bytes on swapped samples), a row
// without a filter is copied and swapped in one pass, runs of rows with
// filters are rebuilt together (unfilter_rows), and a packed row's unused
// bits are cleared once the next row no longer needs them as they were.
#ifndef VXPNG_ROW_REBUILD_H
#define VXPNG_ROW_REBUILD_H

#include <cstddef>
#include <cstdint>

namespace vxpng {

struct picture_rows;

// The map rows a caller rebuilds: rows [first, end) of the picture, rows
// stride bytes apart in map. Row first is rebuilt as if the row above were
// zeros; no row outside [first, end) is read or written.
struct rebuild_target {
    const picture_rows *rows;
    unsigned char *map;
    size_t stride;
    uint32_t first, end;
};

// Rows rebuilt together at most: rows rebuilt in place in the map need
// this many raw rows of room between them and their raw bytes.
constexpr size_t rebuild_run = 16;

// Rebuilds the count raw rows at raw (raw_row bytes apart, each with its
// filter byte; their samples may be changed in place) into map rows y on.
// The map rows may share raw's buffer if every one rebuilt in a call ends
// before raw's first row. Returns the rows rebuilt: fewer than count when
// the next one has a filter type outside 0-4.
size_t rebuild_rows(const rebuild_target &target, uint32_t y, unsigned char *raw, size_t raw_row,
                    size_t count);

} // namespace vxpng

#endif
