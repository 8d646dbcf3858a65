// The writer's row filtering: each row gets, among the filters allowed,
// the one whose output has the least sum of magnitudes (bytes read as
// signed), computed 16 bytes at a time with the compiler's vector types
// (SSE2 or AVX2 on x86, NEON on aarch64, plain code where the target has
// no vector unit).
#ifndef VXPNG_ROW_FILTER_H
#define VXPNG_ROW_FILTER_H

#include <cstddef>
#include <cstdint>

namespace vxpng {

// Bytes a row buffer needs before and after the row's n bytes: filter_row
// reads up to row_pad bytes either side of the row and of prev, and writes
// up to row_pad bytes past the end of out.
constexpr size_t row_pad = 32;

// Bit f set: filter f (0 None, 1 Sub, 2 Up, 3 Average, 4 Paeth) may be used.
constexpr unsigned all_filters = 0x1F;
// The filters that do not read the row above.
constexpr unsigned filters_without_prev = 0x03;
// Sub or Up: on smooth depth nearly all the gain of a choice per row, at
// little cost.
constexpr unsigned filters_up_or_sub = 0x06;

// Filters row (n bytes, bpp bytes per pixel for the filters' left
// neighbour; the row_pad bytes before row and prev are zero) against prev,
// the row above (a row of zeros above the first), with the allowed filter
// of least cost, and writes the filter byte and the filtered row to out.
// The costs are taken on every step-th run of 16 bytes (1: all of them);
// with one filter allowed, none are.
void filter_row(const unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp, unsigned allowed,
                unsigned step, unsigned char *out);

} // namespace vxpng

#endif
