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

// The scalar groups: up to four rows.
inline size_t scalar_group_most(unsigned, unsigned) { return 4; }

inline void scalar_group(unsigned filter, unsigned char *const *out, const unsigned char *const *raw,
                         const unsigned char *prev, size_t rows, size_t n, unsigned bpp)
{
    switch (bpp) {
    case 1: group_of<1>(filter, out, raw, prev, rows, n); break;
    case 2: group_of<2>(filter, out, raw, prev, rows, n); break;
    case 3: group_of<3>(filter, out, raw, prev, rows, n); break;
    case 4: group_of<4>(filter, out, raw, prev, rows, n); break;
    case 6: group_of<6>(filter, out, raw, prev, rows, n); break;
    case 8: group_of<8>(filter, out, raw, prev, rows, n); break;
    }
}

using row_function = bool (*)(unsigned char *, const unsigned char *, const unsigned char *, size_t, unsigned,
                              unsigned);
using group_function = void (*)(unsigned filter, unsigned char *const *out, const unsigned char *const *raw,
                                const unsigned char *prev, size_t rows, size_t n, unsigned bpp);

// The output and raw rows r to r + count - 1 of a block (each raw row
// past its filter byte), as the grouped kernels take them.
inline void run_rows(unsigned char *out, size_t stride, const unsigned char *raw, size_t raw_stride, size_t r,
                     size_t count, unsigned char **outs, const unsigned char **raws)
{
    for (size_t k = 0; k < count; k++) {
        outs[k] = out + (r + k) * stride;
        raws[k] = raw + (r + k) * raw_stride + 1;
    }
}

// The block walk of a variant: Row rebuilds one row; Group a run of up to
// Most(bpp, filter) Average or Paeth rows (at most 16) under a
// reconstructed row.
template <row_function Row, group_function Group, size_t (*Most)(unsigned, unsigned)>
size_t walk_rows(unsigned char *out, size_t stride, const unsigned char *raw, size_t raw_stride,
                 const unsigned char *prev, size_t rows, size_t n, unsigned bpp)
{
    constexpr size_t limit = 16;
    size_t r = 0;
    while (r < rows) {
        const unsigned filter = raw[r * raw_stride];
        const size_t most = prev && (filter == 3 || filter == 4) ? Most(bpp, filter) : 1;
        size_t count = 1;
        while (count < most && count < limit && r + count < rows && raw[(r + count) * raw_stride] == filter)
            count++;
        if (count == 1) {
            if (!Row(out + r * stride, raw + r * raw_stride + 1, prev, n, bpp, filter)) return r;
        } else {
            unsigned char *outs[limit];
            const unsigned char *raws[limit];
            run_rows(out, stride, raw, raw_stride, r, count, outs, raws);
            Group(filter, outs, raws, prev, count, n, bpp);
        }
        r += count;
        prev = out + (r - 1) * stride;
    }
    return rows;
}

} // namespace unfilter_scalar
} // namespace vxpng

#endif
