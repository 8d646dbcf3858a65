// Shared by the two decode paths of load_png_file: the input every byte
// is read from, teed to the chunk parser, and the libspng set-up.
#ifndef VXPNG_LOAD_STREAM_H
#define VXPNG_LOAD_STREAM_H

#include <cstdint>
#include <cstdio>

#include <spng.h>

#include "chunk_parser.h"
#include "idat_decoder.h"
#include "input.h"
#include "map_memory.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "vxpng.h"

namespace vxpng {

// Signature and IHDR: the bytes read before a decode path is chosen.
constexpr uint64_t ihdr_end = 8 + chunk_overhead + ihdr_length;

struct stream_tee {
    input &in;
    chunk_parser parser;
    bool read_failed = false;
    bool ended = false;    // a read found the end of the input
    uint64_t consumed = 0; // bytes read so far
    size_t last_read = 0;  // bytes the last read delivered, short or not

    explicit stream_tee(input &i) : in(i) {}
    // Reads exactly length bytes into dest and feeds them to the parser:
    // 0, SPNG_IO_EOF (the stream ended) or SPNG_IO_ERROR (a read failed,
    // or the parser found an error).
    int read(void *dest, size_t length);
    // The next length bytes in place when the input holds them in memory,
    // fed to the parser (null with the parser's error set when it refused
    // them); null with nothing consumed when they must be read instead.
    const unsigned char *view(size_t length);
};

// libspng read callback over a stream_tee.
int read_and_parse(spng_ctx *ctx, void *user, void *dest, size_t length);

// CRC action, image and chunk limits (decode_limits.h) and the stream.
int spng_context_for_reading(spng_ctx *ctx, spng_rw_fn *read, void *user);

inline picture_rows rows_of(const spng_ihdr &ihdr)
{
    picture_rows rows{};
    rows.height = ihdr.height;
    rows.bit_depth = ihdr.bit_depth;
    rows.row_bits = row_bits_of(ihdr.width, ihdr.color_type, ihdr.bit_depth);
    rows.row_bytes = static_cast<uint32_t>(row_bytes_of(ihdr.width, ihdr.color_type, ihdr.bit_depth));
    rows.bpp = filter_bpp_of(ihdr.color_type, ihdr.bit_depth);
    return rows;
}

// Fills *png from a finished decode; the record takes over records and map.
void fill_png_file(png_file *png, const spng_ihdr &ihdr, const picture_rows &rows, stream_tee &tee,
                   vxpng_records *records, unsigned char *map, uint64_t mapping);

} // namespace vxpng

#endif
