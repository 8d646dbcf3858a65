// The five PNG filters undone. Up is a plain byte-wise add the compiler
// vectorizes. Sub, Average and Paeth depend on the pixel to the left, so
// they run along the row with bpp independent byte chains, which the CPU
// overlaps; the pixel width is a template parameter so that each chain is
// a tight loop. Paeth uses the branch-free predictor of png_rows.h; with
// SSE2, Paeth on 3- to 8-byte pixels works on a whole pixel at a time.
#include "unfilter.h"

#include <cstring>

#include "png_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxpng {
namespace {

template <unsigned bpp> void sub_row(unsigned char *out, const unsigned char *raw, size_t n)
{
    const size_t head = n < bpp ? n : bpp;
    for (size_t i = 0; i < head; i++) out[i] = raw[i];
    for (size_t i = bpp; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + out[i - bpp]);
}

void up_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n)
{
    for (size_t i = 0; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + prev[i]);
}

template <unsigned bpp>
void avg_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n)
{
    const size_t head = n < bpp ? n : bpp;
    if (prev) {
        for (size_t i = 0; i < head; i++) out[i] = static_cast<unsigned char>(raw[i] + (prev[i] >> 1));
        for (size_t i = bpp; i < n; i++)
            out[i] = static_cast<unsigned char>(raw[i] + ((unsigned(out[i - bpp]) + prev[i]) >> 1));
    } else {
        for (size_t i = 0; i < head; i++) out[i] = raw[i];
        for (size_t i = bpp; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + (out[i - bpp] >> 1));
    }
}

template <unsigned bpp>
void paeth_row_scalar(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n)
{
    const size_t head = n < bpp ? n : bpp;
    for (size_t i = 0; i < head; i++) out[i] = static_cast<unsigned char>(raw[i] + prev[i]);
    for (size_t i = bpp; i < n; i++)
        out[i] = static_cast<unsigned char>(raw[i] + paeth_predict(out[i - bpp], prev[i], prev[i - bpp]));
}

#if defined(__SSE2__)
// One pixel per step in 16-bit lanes. The last pixel of a row may be the
// only one that ends fewer than 8 bytes before the row's end, so loads and
// stores go through a small buffer there.
template <unsigned bpp>
void paeth_row_sse2(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](const unsigned char *p) {
        uint64_t v = 0;
        std::memcpy(&v, p, bpp);
        return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), zero);
    };
    __m128i a = zero, c = zero;
    for (size_t i = 0; i + bpp <= n; i += bpp) {
        const __m128i b = load(prev + i);
        const __m128i x = load(raw + i);
        // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|, in 16-bit lanes.
        const __m128i db = _mm_sub_epi16(b, c), da = _mm_sub_epi16(a, c);
        const __m128i pa = _mm_max_epi16(db, _mm_sub_epi16(zero, db));
        const __m128i pb = _mm_max_epi16(da, _mm_sub_epi16(zero, da));
        const __m128i s = _mm_add_epi16(da, db);
        const __m128i pc = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i use_c = _mm_cmpgt_epi16(pb, pc);
        const __m128i bc = _mm_or_si128(_mm_andnot_si128(use_c, b), _mm_and_si128(use_c, c));
        const __m128i pred = _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, bc));
        a = _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xff));
        const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(a, zero)));
        std::memcpy(out + i, &v, bpp);
        c = b;
    }
}
#endif

template <unsigned bpp>
void paeth_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n)
{
#if defined(__SSE2__)
    if (bpp >= 3 && n % bpp == 0) return paeth_row_sse2<bpp>(out, raw, prev, n);
#endif
    paeth_row_scalar<bpp>(out, raw, prev, n);
}

template <unsigned bpp>
bool unfilter(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
              unsigned filter)
{
    switch (filter) {
    case 0:
        if (out != raw) std::memcpy(out, raw, n);
        return true;
    case 1: sub_row<bpp>(out, raw, n); return true;
    case 2:
        if (prev) up_row(out, raw, prev, n);
        else if (out != raw) std::memcpy(out, raw, n);
        return true;
    case 3: avg_row<bpp>(out, raw, prev, n); return true;
    case 4:
        // Above the first row Paeth predicts from the left pixel alone.
        if (prev) paeth_row<bpp>(out, raw, prev, n);
        else sub_row<bpp>(out, raw, n);
        return true;
    }
    return false;
}

} // namespace

bool unfilter_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                  unsigned bpp, unsigned filter)
{
    switch (bpp) {
    case 1: return unfilter<1>(out, raw, prev, n, filter);
    case 2: return unfilter<2>(out, raw, prev, n, filter);
    case 3: return unfilter<3>(out, raw, prev, n, filter);
    case 4: return unfilter<4>(out, raw, prev, n, filter);
    case 6: return unfilter<6>(out, raw, prev, n, filter);
    case 8: return unfilter<8>(out, raw, prev, n, filter);
    }
    return false;
}

} // namespace vxpng
