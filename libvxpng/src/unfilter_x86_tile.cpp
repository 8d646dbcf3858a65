// Runs of up to 16 Average, Up and Sub rows of 1-, 3- and 4-byte pixels
// rebuilt together in 8-bit lanes (AVX2 variant; compiled for that target
// alone). Row k of the run trails row k - 1 by one pixel, as in the 16-bit
// groups, but the rows' bytes are brought into that skewed order by
// transposing 16 x 16 byte tiles: row k's 16 bytes from column 16 c - k bpp
// on become one byte of each of 16 vectors, vector j holding the byte of
// every row at step 16 c + j. The step's left and upper neighbours are then
// the output of step j - bpp, as it is and moved up by one lane (the row
// above the run comes into lane 0), so a step is a handful of vector
// instructions for 16 bytes, with bpp independent chains. The outputs are
// transposed back into the rows. Average in 8-bit lanes comes from the
// CPU's rounding-up average (see steps); Up is the average of b and b, Sub
// that of a and a.
#include "unfilter_x86.h"

#if VXPNG_UNFILTER_X86

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#define VXPNG_AVX2 __attribute__((target("avx2")))

namespace vxpng {
namespace {

constexpr unsigned lanes = 16;

// 16 vectors of 16 bytes transposed: byte l of vector v to byte v of
// vector l. Each round interleaves vectors i and i + 8, which moves the
// index bits of (vector, byte) one place round; four rounds swap them.
VXPNG_AVX2 inline void transpose(__m128i *v)
{
#pragma GCC unroll 16
    for (int round = 0; round < 4; round++) {
        __m128i t[lanes];
#pragma GCC unroll 16
        for (unsigned i = 0; i < 8; i++) {
            t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (unsigned i = 0; i < lanes; i++) v[i] = t[i];
    }
}

// The same on the two 128-bit halves of 16 vectors apart.
VXPNG_AVX2 inline void transpose(__m256i *v)
{
#pragma GCC unroll 16
    for (int round = 0; round < 4; round++) {
        __m256i t[lanes];
#pragma GCC unroll 16
        for (unsigned i = 0; i < 8; i++) {
            t[2 * i] = _mm256_unpacklo_epi8(v[i], v[i + 8]);
            t[2 * i + 1] = _mm256_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (unsigned i = 0; i < lanes; i++) v[i] = t[i];
    }
}

// The bytes of one chunk: row k's window (16 bytes from column
// 16 c - k bpp), read from in[k] and written to out[k]; above + 15 + j is
// the row above the run at the column of lane 0's step j.
struct chunk_at {
    const unsigned char *in[lanes];
    unsigned char *out[lanes];
    const unsigned char *above;
};

// One chunk's 16 steps. The steps work on the bytes' complements: the
// rounding-down average of a and b is the complement of the rounding-up
// average of their complements, so that the complement of x + that average
// is that rounding-up average less x, two instructions after the
// neighbours are known. hist holds the complemented outputs of the last
// four steps before (all ones before the first chunk: zeros) and gets this
// chunk's. up and sub mark the lanes of Up and Sub rows, when the run has
// them (up_rows, sub_rows).
// The outputs of the last four steps, the left and upper neighbours of the
// next chunk's first (pixels of up to 4 bytes).
struct history {
    __m128i v[4];
};

template <unsigned bpp, bool up_rows, bool sub_rows>
VXPNG_AVX2 inline void steps(const __m128i *x, const unsigned char *above_at, history &hist, __m128i up,
                             __m128i sub, __m128i *o)
{
    const __m128i ones = _mm_set1_epi8(-1);
#pragma GCC unroll 16
    for (unsigned j = 0; j < lanes; j++) {
        const __m128i a = j >= bpp ? o[j - bpp] : hist.v[4 + j - bpp];
        // Byte 15 of the load is the row above at lane 0's column.
        const __m128i above =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(above_at + j)), ones);
        __m128i b = _mm_alignr_epi8(a, above, 15);
        __m128i left = a;
        if (up_rows) left = _mm_blendv_epi8(a, b, up);
        if (sub_rows) b = _mm_blendv_epi8(b, a, sub);
        o[j] = _mm_sub_epi8(_mm_avg_epu8(left, b), x[j]);
    }
#pragma GCC unroll 16
    for (unsigned i = 0; i < 4; i++) hist.v[i] = o[lanes - 4 + i];
}

template <unsigned bpp, bool up_rows, bool sub_rows>
VXPNG_AVX2 inline void chunk(const chunk_at &at, unsigned rows, history &hist, __m128i up, __m128i sub)
{
    __m128i x[lanes];
#pragma GCC unroll 16
    for (unsigned k = 0; k < lanes; k++) x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at.in[k]));
    transpose(x);
    __m128i o[lanes];
    steps<bpp, up_rows, sub_rows>(x, at.above, hist, up, sub, o);
    const __m128i ones = _mm_set1_epi8(-1);
#pragma GCC unroll 16
    for (unsigned j = 0; j < lanes; j++) o[j] = _mm_xor_si128(o[j], ones);
    transpose(o);
#pragma GCC unroll 16
    for (unsigned k = 0; k < rows; k++) _mm_storeu_si128(reinterpret_cast<__m128i *>(at.out[k]), o[k]);
}

// Two chunks side by side (32-byte windows), transposed in the halves of
// 256-bit vectors: half the transposing instructions a chunk.
template <unsigned bpp, bool up_rows, bool sub_rows>
VXPNG_AVX2 inline void chunk_pair(const chunk_at &at, unsigned rows, history &hist, __m128i up, __m128i sub)
{
    __m256i v[lanes];
#pragma GCC unroll 16
    for (unsigned k = 0; k < lanes; k++)
        v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at.in[k]));
    transpose(v);
    __m128i x[lanes], low[lanes], high[lanes];
#pragma GCC unroll 16
    for (unsigned j = 0; j < lanes; j++) x[j] = _mm256_castsi256_si128(v[j]);
    steps<bpp, up_rows, sub_rows>(x, at.above, hist, up, sub, low);
#pragma GCC unroll 16
    for (unsigned j = 0; j < lanes; j++) x[j] = _mm256_extracti128_si256(v[j], 1);
    steps<bpp, up_rows, sub_rows>(x, at.above + lanes, hist, up, sub, high);
    const __m256i ones = _mm256_set1_epi8(-1);
#pragma GCC unroll 16
    for (unsigned j = 0; j < lanes; j++)
        v[j] = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(low[j]), high[j], 1), ones);
    transpose(v);
#pragma GCC unroll 16
    for (unsigned k = 0; k < rows; k++) _mm256_storeu_si256(reinterpret_cast<__m256i *>(at.out[k]), v[k]);
}

// rows (2 to 16) rows of filters 1-3 under prev, out[k] from raw[k].
template <unsigned bpp, bool up_rows, bool sub_rows>
VXPNG_AVX2 void tile_rows(unsigned char *const *out, const unsigned char *const *raw,
                          const unsigned char *filters, const unsigned char *prev, unsigned rows, size_t n)
{
    alignas(16) unsigned char up_lanes[lanes] = {}, sub_lanes[lanes] = {};
    for (unsigned k = 0; k < rows; k++) {
        up_lanes[k] = filters[k] == 2 ? 0xff : 0;
        sub_lanes[k] = filters[k] == 1 ? 0xff : 0;
    }
    const __m128i up = _mm_load_si128(reinterpret_cast<const __m128i *>(up_lanes));
    const __m128i sub = _mm_load_si128(reinterpret_cast<const __m128i *>(sub_lanes));
    history hist;
    for (__m128i &v : hist.v) v = _mm_set1_epi8(-1);
    // Lanes past the run repeat its last row; nothing of them is stored.
    const unsigned char *in_row[lanes];
    for (unsigned k = 0; k < lanes; k++) in_row[k] = raw[k < rows ? k : rows - 1];

    // Chunks whose windows lie in the rows and the row above: read and
    // written in place. The others go through zeroed copies: columns
    // before the row's start are zeros (as PNG takes the pixels left of
    // the first), those past its end are left out.
    const size_t skew = size_t(lanes - 1) * bpp;
    const size_t chunks = (n + size_t(rows - 1) * bpp + lanes - 1) / lanes;
    alignas(16) unsigned char in_copy[lanes][lanes], out_copy[lanes][lanes], above_copy[2 * lanes];
    chunk_at at;
    for (size_t c = 0; c < chunks; c++) {
        const size_t base = c * lanes;
        if (base >= skew && base + lanes <= n) {
            for (unsigned k = 0; k < lanes; k++) {
                at.in[k] = in_row[k] + base - k * bpp;
                at.out[k] = out[k < rows ? k : 0] + base - k * bpp;
            }
            at.above = prev + base - 15;
            if (base + 2 * lanes <= n && c + 1 < chunks) {
                chunk_pair<bpp, up_rows, sub_rows>(at, rows, hist, up, sub);
                c++;
            } else {
                chunk<bpp, up_rows, sub_rows>(at, rows, hist, up, sub);
            }
            continue;
        }
        // A window's columns [start, start + length), of which [from, to)
        // are in the row; start may be below zero.
        const ptrdiff_t end = ptrdiff_t(n);
        auto span = [end](ptrdiff_t start, ptrdiff_t length, size_t *from, size_t *to) {
            const ptrdiff_t lo = start < 0 ? 0 : start;
            const ptrdiff_t hi = start + length < end ? start + length : end;
            *from = size_t(lo - start);
            *to = hi > lo ? size_t(hi - start) : *from;
        };
        std::memset(in_copy, 0, sizeof in_copy);
        std::memset(above_copy, 0, sizeof above_copy);
        size_t from[lanes], to[lanes];
        for (unsigned k = 0; k < lanes; k++) {
            const ptrdiff_t start = ptrdiff_t(base) - ptrdiff_t(k * bpp);
            span(start, lanes, &from[k], &to[k]);
            if (to[k] > from[k])
                std::memcpy(in_copy[k] + from[k], in_row[k] + start + ptrdiff_t(from[k]), to[k] - from[k]);
            at.in[k] = in_copy[k];
            at.out[k] = out_copy[k];
        }
        size_t above_from, above_to;
        const ptrdiff_t above_start = ptrdiff_t(base) - 15;
        span(above_start, 2 * lanes - 1, &above_from, &above_to);
        if (above_to > above_from)
            std::memcpy(above_copy + above_from, prev + above_start + ptrdiff_t(above_from),
                        above_to - above_from);
        at.above = above_copy;
        chunk<bpp, up_rows, sub_rows>(at, rows, hist, up, sub);
        for (unsigned k = 0; k < rows; k++) {
            const ptrdiff_t start = ptrdiff_t(base) - ptrdiff_t(k * bpp);
            if (to[k] > from[k])
                std::memcpy(out[k] + start + ptrdiff_t(from[k]), out_copy[k] + from[k], to[k] - from[k]);
        }
    }
}

template <unsigned bpp>
VXPNG_AVX2 void tile_any(unsigned char *const *out, const unsigned char *const *raw,
                         const unsigned char *filters, const unsigned char *prev, unsigned rows, size_t n)
{
    bool up = false, sub = false;
    for (unsigned k = 0; k < rows; k++) {
        up |= filters[k] == 2;
        sub |= filters[k] == 1;
    }
    if (sub) tile_rows<bpp, true, true>(out, raw, filters, prev, rows, n);
    else if (up) tile_rows<bpp, true, false>(out, raw, filters, prev, rows, n);
    else tile_rows<bpp, false, false>(out, raw, filters, prev, rows, n);
}

} // namespace

bool unfilter_avx2_tile_fits(unsigned bpp) { return bpp == 1 || bpp == 3 || bpp == 4; }

VXPNG_AVX2 void unfilter_avx2_tile(unsigned char *const *out, const unsigned char *const *raw,
                                   const unsigned char *filters, const unsigned char *prev, size_t rows,
                                   size_t n, unsigned bpp)
{
    const unsigned count = unsigned(rows);
    switch (bpp) {
    case 1: return tile_any<1>(out, raw, filters, prev, count, n);
    case 3: return tile_any<3>(out, raw, filters, prev, count, n);
    case 4: return tile_any<4>(out, raw, filters, prev, count, n);
    }
}

} // namespace vxpng

#endif
