// The grouped Average and Paeth rows of the x86-64 de-filter: rows rows
// at once, one pixel of each in its own 16-bit vector lanes (SSE2). A
// template for each filter, pixel size and row count; the two filters are
// instantiated in files of their own (unfilter_x86_average.cpp,
// unfilter_x86_paeth.cpp), which compile side by side.
#ifndef VXPNG_UNFILTER_X86_WAVE_H
#define VXPNG_UNFILTER_X86_WAVE_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "unfilter_scalar.h"

namespace vxpng {
namespace unfilter_wave {

using namespace unfilter_scalar;

// The Paeth predictor of bytes held in 16-bit lanes, from the left (a),
// upper (b) and upper-left (c) neighbours.
inline __m128i paeth_lanes(__m128i a, __m128i b, __m128i c)
{
    const __m128i zero = _mm_setzero_si128();
    // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|.
    const __m128i db = _mm_sub_epi16(b, c), da = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(db, _mm_sub_epi16(zero, db));
    const __m128i pb = _mm_max_epi16(da, _mm_sub_epi16(zero, da));
    const __m128i s = _mm_add_epi16(da, db);
    const __m128i pc = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i use_c = _mm_cmpgt_epi16(pb, pc);
    const __m128i bc = _mm_or_si128(_mm_andnot_si128(use_c, b), _mm_and_si128(use_c, c));
    return _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, bc));
}

// A pixel of bpp bytes as the low bytes of a word, and back.
template <unsigned bpp> inline uint64_t load_pixel(const unsigned char *p)
{
    uint64_t v = 0;
    if (bpp == 8) std::memcpy(&v, p, 8);
    if (bpp == 4 || bpp == 6) {
        uint32_t w;
        std::memcpy(&w, p, 4);
        v = w;
    }
    if (bpp == 2 || bpp == 3 || bpp == 6) {
        uint16_t h;
        std::memcpy(&h, p + (bpp == 6 ? 4 : 0), 2);
        v |= uint64_t(h) << (bpp == 6 ? 32 : 0);
    }
    if (bpp == 1 || bpp == 3) v |= uint64_t(p[bpp - 1]) << (8 * (bpp - 1));
    return v;
}

template <unsigned bpp> inline void store_pixel(unsigned char *p, uint64_t v)
{
    if (bpp == 8) std::memcpy(p, &v, 8);
    if (bpp == 4 || bpp == 6) {
        const uint32_t w = static_cast<uint32_t>(v);
        std::memcpy(p, &w, 4);
    }
    if (bpp == 2 || bpp == 3 || bpp == 6) {
        const uint16_t h = static_cast<uint16_t>(v >> (bpp == 6 ? 32 : 0));
        std::memcpy(p + (bpp == 6 ? 4 : 0), &h, 2);
    }
    if (bpp == 1 || bpp == 3) p[bpp - 1] = static_cast<unsigned char>(v >> (8 * (bpp - 1)));
}

// The rows that share one vector, a byte per 16-bit lane: as many as fill
// it, or one pixel of one row where they would not.
constexpr unsigned lane_rows(unsigned bpp) { return 8 % bpp == 0 && bpp < 8 ? 8 / bpp : 1; }
// Vectors side by side, each the next rows down, which take their upper
// neighbours from the vector before's top lanes: their chains are
// independent within a step. Four, or two of 1-byte pixels: the block
// walk's 16 rows at most (more chains gained nothing measurable).
constexpr unsigned wave_vectors(unsigned bpp) { return bpp == 1 ? 2 : 4; }

// Rows rows of Average or Paeth at once, row k's pixels in the 16-bit lanes
// (k % lane_rows) * bpp onwards of vector k / lane_rows. At step t row k
// rebuilds its pixel t - k: the row above made that pixel's upper
// neighbour one step before and the upper-left one two steps before, so
// both are the earlier outputs moved up by one row's lanes, and row 0 takes
// them from prev. Each vector is one chain of steps, the vectors' chains
// independent within a step.
template <bool is_paeth, unsigned bpp, unsigned rows>
void wave_rows(unsigned char *const *out_rows, const unsigned char *const *raw_rows,
               const unsigned char *prev, size_t n)
{
    constexpr unsigned per = lane_rows(bpp);
    constexpr unsigned vectors = (rows + per - 1) / per;
    static_assert(vectors <= wave_vectors(bpp), "rows that fit the vectors");
    unsigned char *out[rows];
    const unsigned char *raw[rows];
    for (unsigned k = 0; k < rows; k++) {
        out[k] = out_rows[k];
        raw[k] = raw_rows[k];
    }
    const size_t pixels = n / bpp;
    const __m128i zero = _mm_setzero_si128(), low_bytes = _mm_set1_epi16(0xff);
    constexpr uint64_t pixel_mask = (uint64_t(1) << (8 * bpp - 1) << 1) - 1;
    __m128i a[vectors], a2[vectors]; // each vector's last two outputs
    for (unsigned i = 0; i < vectors; i++) a[i] = a2[i] = zero;
    __m128i top_c = zero; // row 0's upper-left pixel
    auto step = [&](size_t t, auto edge_tag) {
        constexpr bool edge = decltype(edge_tag)::value;
        uint64_t top = 0;
        if (t < pixels) top = load_pixel<bpp>(prev + t * bpp);
        const __m128i top_b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(top)), zero);
        __m128i v[vectors];
        for (unsigned i = 0; i < vectors; i++) {
            uint64_t xs = 0, valid = 0;
            for (unsigned g = 0; g < per && i * per + g < rows; g++) {
                const unsigned k = i * per + g;
                if (edge && (t < k || t - k >= pixels)) continue;
                xs |= load_pixel<bpp>(raw[k] + (t - k) * bpp) << (8 * g * bpp);
                valid |= pixel_mask << (8 * g * bpp);
            }
            // The row above a vector's first row: row 0's prev, or the top
            // lanes of the vector before.
            __m128i b, c;
            if constexpr (per == 1) {
                b = i ? a[i - 1] : top_b;
                c = i ? a2[i - 1] : top_c;
            } else {
                const __m128i above_b = i ? _mm_srli_si128(a[i - 1], 16 - 2 * bpp) : top_b;
                const __m128i above_c = i ? _mm_srli_si128(a2[i - 1], 16 - 2 * bpp) : top_c;
                b = _mm_or_si128(_mm_slli_si128(a[i], 2 * bpp), above_b);
                c = _mm_or_si128(_mm_slli_si128(a2[i], 2 * bpp), above_c);
            }
            const __m128i x = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(xs)), zero);
            const __m128i left = a[i];
            __m128i pred;
            if (is_paeth) {
                pred = paeth_lanes(left, b, c);
            } else {
                pred = _mm_srli_epi16(_mm_add_epi16(left, b), 1);
            }
            v[i] = _mm_and_si128(_mm_add_epi16(x, pred), low_bytes);
            // Lanes of rows not started or done hold zeros: the left and
            // upper-left pixels of a row's first pixel.
            if (edge)
                v[i] = _mm_and_si128(
                    v[i], _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(valid)), zero));
        }
        top_c = top_b;
        for (unsigned i = 0; i < vectors; i++) {
            a2[i] = a[i];
            a[i] = v[i];
            const uint64_t bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(v[i], zero)));
            for (unsigned g = 0; g < per && i * per + g < rows; g++) {
                const unsigned k = i * per + g;
                if (edge && (t < k || t - k >= pixels)) continue;
                store_pixel<bpp>(out[k] + (t - k) * bpp, bytes >> (8 * g * bpp));
            }
        }
    };
    const size_t steps = pixels + rows - 1;
    size_t t = 0;
    for (; t < rows - 1 && t < steps; t++) step(t, std::true_type{});
    for (; t < pixels; t++) step(t, std::false_type{});
    for (; t < steps; t++) step(t, std::true_type{});
}

// Most rows one wave takes.
constexpr unsigned wave_most(unsigned bpp) { return lane_rows(bpp) * wave_vectors(bpp); }

template <bool is_paeth, unsigned bpp, unsigned rows>
void wave_upto(unsigned char *const *out, const unsigned char *const *raw, const unsigned char *prev,
               size_t count, size_t n)
{
    if constexpr (rows > 1) {
        if (count == rows) return wave_rows<is_paeth, bpp, rows>(out, raw, prev, n);
        return wave_upto<is_paeth, bpp, rows - 1>(out, raw, prev, count, n);
    } else {
        wave_rows<is_paeth, bpp, 1>(out, raw, prev, n);
    }
}

template <bool is_paeth, unsigned bpp>
void wave_group(unsigned char *const *out, const unsigned char *const *raw, const unsigned char *prev,
                size_t rows, size_t n)
{
    wave_upto<is_paeth, bpp, wave_most(bpp)>(out, raw, prev, rows < wave_most(bpp) ? rows : wave_most(bpp),
                                             n);
}

// The group function for one filter (Paeth or Average) and any pixel size.
template <bool is_paeth>
void wave_any(unsigned char *const *out, const unsigned char *const *raw, const unsigned char *prev,
              size_t rows, size_t n, unsigned bpp)
{
    switch (bpp) {
    case 1: return wave_group<is_paeth, 1>(out, raw, prev, rows, n);
    case 2: return wave_group<is_paeth, 2>(out, raw, prev, rows, n);
    case 3: return wave_group<is_paeth, 3>(out, raw, prev, rows, n);
    case 4: return wave_group<is_paeth, 4>(out, raw, prev, rows, n);
    case 6: return wave_group<is_paeth, 6>(out, raw, prev, rows, n);
    case 8: return wave_group<is_paeth, 8>(out, raw, prev, rows, n);
    }
}

} // namespace unfilter_wave
} // namespace vxpng

#endif
