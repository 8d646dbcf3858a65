// The block walk every de-filter variant shares: rows of a block go one by
// one to the variant's row function, except runs of Average or Paeth rows
// under a reconstructed row, which go in groups to the skewed scalar
// kernels (unfilter_scalar.h), whose chains overlap where a single row's
// cannot.
#ifndef VXPNG_UNFILTER_ROWS_H
#define VXPNG_UNFILTER_ROWS_H

#include <cstddef>

#include "unfilter_scalar.h"

namespace vxpng {
namespace unfilter_scalar {

template <class P, unsigned bpp>
inline void group(unsigned char *const *out, const unsigned char *const *raw, const unsigned char *prev,
                  size_t rows, size_t n)
{
    switch (rows) {
    case 4: skewed_rows<P, bpp, 4>(out, raw, prev, n); return;
    case 3: skewed_rows<P, bpp, 3>(out, raw, prev, n); return;
    case 2: skewed_rows<P, bpp, 2>(out, raw, prev, n); return;
    default: predicted_row<P, bpp>(out[0], raw[0], prev, n); return;
    }
}

template <unsigned bpp>
inline void group_of(unsigned filter, unsigned char *const *out, const unsigned char *const *raw,
                     const unsigned char *prev, size_t rows, size_t n)
{
    if (filter == 3) group<average, bpp>(out, raw, prev, rows, n);
    else group<paeth, bpp>(out, raw, prev, rows, n);
}

// Row is the variant's one-row function; groups_from is the pixel size from
// which Paeth rows stay with it (a vector Paeth that works a pixel at a
// time), 9 for none.
template <bool (*Row)(unsigned char *, const unsigned char *, const unsigned char *, size_t, unsigned,
                      unsigned),
          unsigned paeth_row_from>
size_t walk_rows(unsigned char *out, size_t stride, const unsigned char *raw, size_t raw_stride,
                 const unsigned char *prev, size_t rows, size_t n, unsigned bpp)
{
    constexpr size_t most = 4;
    size_t r = 0;
    while (r < rows) {
        const unsigned filter = raw[r * raw_stride];
        const bool grouped = prev && (filter == 3 || (filter == 4 && bpp < paeth_row_from));
        size_t count = 1;
        if (grouped)
            while (count < most && r + count < rows && raw[(r + count) * raw_stride] == filter) count++;
        if (!grouped || count == 1) {
            if (!Row(out + r * stride, raw + r * raw_stride + 1, prev, n, bpp, filter)) return r;
        } else {
            unsigned char *outs[most];
            const unsigned char *raws[most];
            for (size_t k = 0; k < count; k++) {
                outs[k] = out + (r + k) * stride;
                raws[k] = raw + (r + k) * raw_stride + 1;
            }
            switch (bpp) {
            case 1: group_of<1>(filter, outs, raws, prev, count, n); break;
            case 2: group_of<2>(filter, outs, raws, prev, count, n); break;
            case 3: group_of<3>(filter, outs, raws, prev, count, n); break;
            case 4: group_of<4>(filter, outs, raws, prev, count, n); break;
            case 6: group_of<6>(filter, outs, raws, prev, count, n); break;
            case 8: group_of<8>(filter, outs, raws, prev, count, n); break;
            default: return r;
            }
        }
        r += count;
        prev = out + (r - 1) * stride;
    }
    return rows;
}

} // namespace unfilter_scalar
} // namespace vxpng

#endif
