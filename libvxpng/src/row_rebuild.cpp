/*
 * Rebuilds raw rows in short runs, splitting 16-bit rows into unfiltered and filtered ones, while
 * the clearing of packed rows trails one row behind, across calls too, so calls must go down the
 * picture in order.
 */
#include "row_rebuild.h"

#include "idat_decoder.h"
#include "png_rows.h"
#include "unfilter.h"

namespace vxpng {

size_t rebuild_rows(const rebuild_target &target, uint32_t y, unsigned char *raw, size_t raw_row,
                    size_t count)
{
    const picture_rows &pic = *target.rows;
    const size_t n = pic.row_bytes;
    const size_t stride = target.stride;
    const bool swap = pic.bit_depth == 16;
    // A few rows at a time, so that each is finished while in the cache;
    // enough for the de-filter to rebuild several together.
    constexpr size_t run = rebuild_run;
    const uint32_t start = y;
    size_t r = 0;
    while (r < count) {
        unsigned char *in = raw + r * raw_row;
        unsigned char *out = target.map + uint64_t(y) * stride;
        size_t rows = 1, done = 0;
        if (swap && in[0] == 0) {
            while (rows < run && r + rows < count && in[rows * raw_row] == 0) rows++;
            for (size_t k = 0; k < rows; k++) swap_sample_bytes(out + k * stride, in + k * raw_row + 1, n);
            done = rows;
        } else {
            while (rows < run && r + rows < count && !(swap && in[rows * raw_row] == 0)) rows++;
            if (swap)
                for (size_t k = 0; k < rows; k++) be16_samples_to_le(in + k * raw_row + 1, n);
            // The row above is already little-endian in the map, matching the samples just
            // swapped.
            const unsigned char *prev = y > target.first ? out - stride : nullptr;
            done = unfilter_rows(out, stride, in, raw_row, prev, rows, n, pic.bpp);
        }
        // With y 5 and done 3, rows 4 to 6 are cleared; row 7 waits, as the next row's filter may
        // read it.
        if (pic.bit_depth < 8)
            for (size_t k = y > target.first ? 0 : 1; k < done; k++)
                clear_row_padding(target.map + uint64_t(y + k - 1) * stride, n, pic.row_bits);
        y += uint32_t(done);
        r += done;
        if (done < rows) break;
    }
    // The picture's last row has no successor to trigger its clearing; y > start skips calls that
    // rebuilt nothing.
    if (pic.bit_depth < 8 && y == target.end && y > start)
        clear_row_padding(target.map + uint64_t(y - 1) * stride, n, pic.row_bits);
    return r;
}

} // namespace vxpng
