// The de-filter on x86-64. Sub is a running sum along the row, done as a
// prefix sum in vector registers: within a register by shifted adds
// (bpp, 2 bpp, 4 bpp bytes...), then the last pixel of the register before
// is added to every pixel. Up is a vector add. With SSE2, Paeth on 3- to
// 8-byte pixels works a pixel at a time in 16-bit lanes; Average and the
// narrower Paeth stay scalar (unfilter_scalar.h). The AVX2 functions are
// compiled for that target alone and run only where the CPU has it.
#include "unfilter_x86.h"

#if VXPNG_UNFILTER_X86

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "unfilter_rows.h"
#include "unfilter_scalar.h"
#include "unfilter_x86_wave.h"

namespace vxpng {
namespace {

using namespace unfilter_scalar;

// Every pixel of v given the value of its last one (SSE2).
template <unsigned bpp> inline __m128i last_pixel_128(__m128i v)
{
    if (bpp == 8) return _mm_unpackhi_epi64(v, v);
    if (bpp == 4) return _mm_shuffle_epi32(v, 0xff);
    if (bpp == 2) return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xff), 0xff);
    const __m128i top = _mm_srli_si128(v, 15); // bpp 1: the last byte
    const __m128i pair = _mm_unpacklo_epi8(top, top);
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(pair, 0), 0);
}

// Sums of v's pixels from its first to each (bytes wrap).
template <unsigned bpp> inline __m128i prefix_128(__m128i v)
{
    if (bpp <= 1) v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    if (bpp <= 2) v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    if (bpp <= 4) v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    return _mm_add_epi8(v, _mm_slli_si128(v, 8));
}

template <unsigned bpp> void sub_row_sse2(unsigned char *out, const unsigned char *raw, size_t n)
{
    __m128i carry = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v =
            _mm_add_epi8(prefix_128<bpp>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw + i))), carry);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
        carry = last_pixel_128<bpp>(v);
    }
    if (i == 0) return sub_row<bpp>(out, raw, n);
    for (; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + out[i - bpp]);
}

// One pixel per step in 16-bit lanes. The last pixel of a row may be the
// only one that ends fewer than 8 bytes before the row's end, so loads and
// stores copy bpp bytes.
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
        const __m128i pred = unfilter_wave::paeth_lanes(a, b, c);
        a = _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xff));
        const uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(a, zero)));
        std::memcpy(out + i, &v, bpp);
        c = b;
    }
}

template <unsigned bpp> void sub_any_sse2(unsigned char *out, const unsigned char *raw, size_t n)
{
    if (bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8) sub_row_sse2<bpp>(out, raw, n);
    else sub_row<bpp>(out, raw, n);
}

template <unsigned bpp>
bool sse2(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n, unsigned filter)
{
    const auto paeth_of = [](unsigned char *o, const unsigned char *r, const unsigned char *p, size_t len) {
        if (bpp >= 3 && len % bpp == 0) paeth_row_sse2<bpp>(o, r, p, len);
        else predicted_row<paeth, bpp>(o, r, p, len);
    };
    const auto sub = [](unsigned char *o, const unsigned char *r, size_t len) {
        sub_any_sse2<bpp>(o, r, len);
    };
    return filter_row<bpp>(out, raw, prev, n, filter, sub, paeth_of);
}

// AVX2: the same prefix sum on 32 bytes, whose two 128-bit halves are
// summed apart and then joined.
template <unsigned bpp> __attribute__((target("avx2"))) inline __m256i last_pixel_256(__m256i v)
{
    // The last pixel of the upper half, in every pixel of both.
    const __m256i high = _mm256_permute2x128_si256(v, v, 0x11);
    if (bpp == 8) return _mm256_unpackhi_epi64(high, high);
    if (bpp == 4) return _mm256_shuffle_epi32(high, 0xff);
    if (bpp == 2) return _mm256_shuffle_epi32(_mm256_shufflehi_epi16(high, 0xff), 0xff);
    return _mm256_shuffle_epi8(high, _mm256_set1_epi8(15));
}

template <unsigned bpp> __attribute__((target("avx2"))) inline __m256i prefix_256(__m256i v)
{
    if (bpp <= 1) v = _mm256_add_epi8(v, _mm256_slli_si256(v, 1));
    if (bpp <= 2) v = _mm256_add_epi8(v, _mm256_slli_si256(v, 2));
    if (bpp <= 4) v = _mm256_add_epi8(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi8(v, _mm256_slli_si256(v, 8));
    // The lower half's last pixel, added to every pixel of the upper half.
    const __m256i low = _mm256_permute2x128_si256(v, v, 0x08); // (0, lower half)
    __m256i spread;
    if (bpp == 8) spread = _mm256_unpackhi_epi64(low, low);
    else if (bpp == 4) spread = _mm256_shuffle_epi32(low, 0xff);
    else if (bpp == 2) spread = _mm256_shuffle_epi32(_mm256_shufflehi_epi16(low, 0xff), 0xff);
    else spread = _mm256_shuffle_epi8(low, _mm256_set1_epi8(15));
    return _mm256_add_epi8(v, spread);
}

template <unsigned bpp>
__attribute__((target("avx2"))) void sub_row_avx2(unsigned char *out, const unsigned char *raw, size_t n)
{
    __m256i carry = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(raw + i));
        const __m256i v = _mm256_add_epi8(prefix_256<bpp>(x), carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
        carry = last_pixel_256<bpp>(v);
    }
    if (i == 0) return sub_row<bpp>(out, raw, n);
    for (; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + out[i - bpp]);
}

__attribute__((target("avx2"))) void up_row_avx2(unsigned char *out, const unsigned char *raw,
                                                 const unsigned char *prev, size_t n)
{
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(raw + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prev + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_add_epi8(x, b));
    }
    for (; i < n; i++) out[i] = static_cast<unsigned char>(raw[i] + prev[i]);
}

template <unsigned bpp>
__attribute__((target("avx2"))) bool avx2(unsigned char *out, const unsigned char *raw,
                                          const unsigned char *prev, size_t n, unsigned filter)
{
    constexpr bool prefix = bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8;
    if (filter == 1 || (filter == 4 && !prev)) {
        if (prefix) sub_row_avx2<bpp>(out, raw, n);
        else sub_row<bpp>(out, raw, n);
        return true;
    }
    if (filter == 2 && prev) {
        up_row_avx2(out, raw, prev, n);
        return true;
    }
    return sse2<bpp>(out, raw, prev, n, filter);
}

} // namespace

bool unfilter_sse2_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                       unsigned bpp, unsigned filter)
{
    switch (bpp) {
    case 1: return sse2<1>(out, raw, prev, n, filter);
    case 2: return sse2<2>(out, raw, prev, n, filter);
    case 3: return sse2<3>(out, raw, prev, n, filter);
    case 4: return sse2<4>(out, raw, prev, n, filter);
    case 6: return sse2<6>(out, raw, prev, n, filter);
    case 8: return sse2<8>(out, raw, prev, n, filter);
    }
    return false;
}

__attribute__((target("avx2"))) bool unfilter_avx2_row(unsigned char *out, const unsigned char *raw,
                                                       const unsigned char *prev, size_t n, unsigned bpp,
                                                       unsigned filter)
{
    switch (bpp) {
    case 1: return avx2<1>(out, raw, prev, n, filter);
    case 2: return avx2<2>(out, raw, prev, n, filter);
    case 3: return avx2<3>(out, raw, prev, n, filter);
    case 4: return avx2<4>(out, raw, prev, n, filter);
    case 6: return avx2<6>(out, raw, prev, n, filter);
    case 8: return avx2<8>(out, raw, prev, n, filter);
    }
    return false;
}

void unfilter_sse2_group(unsigned filter, unsigned char *const *out, const unsigned char *const *raw,
                         const unsigned char *prev, size_t rows, size_t n, unsigned bpp)
{
    // Average on 3-byte pixels: the scalar rows are as fast.
    if (filter == 3 && bpp == 3) return scalar_group(filter, out, raw, prev, rows, n, bpp);
    if (filter == 4) unfilter_sse2_paeth_group(out, raw, prev, rows, n, bpp);
    else unfilter_sse2_average_group(out, raw, prev, rows, n, bpp);
}

size_t unfilter_sse2_group_most(unsigned bpp, unsigned filter)
{
    return filter == 3 && bpp == 3 ? scalar_group_most(bpp, filter) : unfilter_wave::wave_most(bpp);
}

__attribute__((target("avx2"))) void unfilter_avx2_clear_upper() { _mm256_zeroupper(); }

bool unfilter_cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace vxpng

#endif
