// The de-filter's scalar kernels, shared by every variant of unfilter.cpp
// and unfilter_x86.cpp. Sub, Average and Paeth depend on the pixel to the
// left, so along one row they are bpp byte chains; the pixel width is a
// template parameter so that each chain is a tight loop. Average and Paeth
// also run over several rows at once (skewed_rows): row k of the group
// trails row k - 1 by one pixel, which is all it needs from it, so the
// CPU overlaps the rows' chains.
#ifndef VXPNG_UNFILTER_SCALAR_H
#define VXPNG_UNFILTER_SCALAR_H

#include <cstddef>
#include <cstring>

#include "png_rows.h"

namespace vxpng {
namespace unfilter_scalar {

template <unsigned bpp> inline void sub_row(unsigned char *out, const unsigned char *raw, size_t n)
{
    const size_t head = n < bpp ? n : bpp;
    for (size_t i = 0; i < head; i++) out[i] = raw[i];
    for (size_t i = bpp; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + out[i - bpp]);
}

inline void up_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n)
{
    for (size_t i = 0; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + prev[i]);
}

// The predictors from the left byte a, the byte above b and the one above
// left c.
struct average {
    static unsigned predict(unsigned a, unsigned b, unsigned) { return (a + b) >> 1; }
};
struct paeth {
    static unsigned predict(unsigned a, unsigned b, unsigned c) { return paeth_predict(a, b, c); }
};

// One row of Average or Paeth under a row prev.
template <class P, unsigned bpp>
inline void predicted_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n)
{
    const size_t head = n < bpp ? n : bpp;
    for (size_t i = 0; i < head; i++) out[i] = static_cast<unsigned char>(raw[i] + P::predict(0, prev[i], 0));
    for (size_t i = bpp; i < n; i++)
        out[i] = static_cast<unsigned char>(raw[i] + P::predict(out[i - bpp], prev[i], prev[i - bpp]));
}

// Average on the picture's first row: the row above is zeros.
template <unsigned bpp> inline void average_first_row(unsigned char *out, const unsigned char *raw, size_t n)
{
    const size_t head = n < bpp ? n : bpp;
    for (size_t i = 0; i < head; i++) out[i] = raw[i];
    for (size_t i = bpp; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + (out[i - bpp] >> 1));
}

// rows (2 to 4) rows of Average or Paeth: out[k] from raw[k] (filter bytes
// left out), row 0 under prev, row k under out[k - 1]. Byte t of row 0
// goes with byte t - k * bpp of row k.
template <class P, unsigned bpp, unsigned rows>
inline void skewed_rows(unsigned char *const *out, const unsigned char *const *raw, const unsigned char *prev,
                        size_t n)
{
    // Local copies, which the byte stores cannot alias: the pointers stay
    // in registers.
    unsigned char *to[rows];
    const unsigned char *from[rows], *above[rows];
    for (unsigned k = 0; k < rows; k++) {
        to[k] = out[k];
        from[k] = raw[k];
        above[k] = k ? out[k - 1] : prev;
    }
    // A byte anywhere: the checks the steady part does without.
    auto edge = [&](unsigned k, size_t t) {
        if (t < size_t(k) * bpp) return;
        const size_t j = t - size_t(k) * bpp;
        if (j >= n) return;
        const unsigned a = j >= bpp ? to[k][j - bpp] : 0, c = j >= bpp ? above[k][j - bpp] : 0;
        to[k][j] = static_cast<unsigned char>(from[k][j] + P::predict(a, above[k][j], c));
    };
    const size_t lead = size_t(rows) * bpp; // from here every row has its left pixel
    const size_t end = n + size_t(rows - 1) * bpp;
    size_t t = 0;
    for (; t < lead && t < end; t++)
        for (unsigned k = 0; k < rows; k++) edge(k, t);
    for (; t < n; t++) {
        for (unsigned k = 0; k < rows; k++) {
            const size_t j = t - size_t(k) * bpp;
            to[k][j] = static_cast<unsigned char>(from[k][j] +
                                                  P::predict(to[k][j - bpp], above[k][j], above[k][j - bpp]));
        }
    }
    for (; t < end; t++)
        for (unsigned k = 0; k < rows; k++) edge(k, t);
}

// One row rebuilt by its filter byte, with a variant's Sub (sub(out, raw,
// n)) and Paeth (paeth_of(out, raw, prev, n)); above the first row (no
// prev) Up is a copy and Paeth predicts from the left pixel alone, as Sub.
// False for a filter byte PNG does not define.
template <unsigned bpp, class Sub, class Paeth>
inline bool filter_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                       unsigned filter, Sub sub, Paeth paeth_of)
{
    switch (filter) {
    case 0:
        if (out != raw) std::memmove(out, raw, n);
        return true;
    case 1: sub(out, raw, n); return true;
    case 2:
        if (prev) up_row(out, raw, prev, n);
        else if (out != raw) std::memmove(out, raw, n);
        return true;
    case 3:
        if (prev) predicted_row<average, bpp>(out, raw, prev, n);
        else average_first_row<bpp>(out, raw, n);
        return true;
    case 4:
        if (prev) paeth_of(out, raw, prev, n);
        else sub(out, raw, n);
        return true;
    }
    return false;
}

} // namespace unfilter_scalar
} // namespace vxpng

#endif
