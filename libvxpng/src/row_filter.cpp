#include "row_filter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxpng {
namespace {

typedef unsigned char u8x16 __attribute__((vector_size(16)));
typedef unsigned short u16x8 __attribute__((vector_size(16)));
typedef short i16x8 __attribute__((vector_size(16)));

inline u8x16 load(const unsigned char *p)
{
    u8x16 v;
    std::memcpy(&v, p, 16);
    return v;
}

#if defined(__SSE2__)
// Paeth's predictor on eight bytes widened to 16-bit lanes: the smallest of
// pa, pb and pc picks a, then b, then c.
inline __m128i paeth_sse2(__m128i a, __m128i b, __m128i c)
{
    const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(p, _mm_sub_epi16(_mm_setzero_si128(), p));
    const __m128i pb = _mm_max_epi16(q, _mm_sub_epi16(_mm_setzero_si128(), q));
    const __m128i r = _mm_add_epi16(p, q);
    const __m128i pc = _mm_max_epi16(r, _mm_sub_epi16(_mm_setzero_si128(), r));
    const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
    const __m128i use_a = _mm_cmpeq_epi16(pa, least), use_b = _mm_cmpeq_epi16(pb, least);
    const __m128i bc = _mm_or_si128(_mm_and_si128(use_b, b), _mm_andnot_si128(use_b, c));
    return _mm_or_si128(_mm_and_si128(use_a, a), _mm_andnot_si128(use_a, bc));
}

inline u8x16 paeth(u8x16 a8, u8x16 b8, u8x16 c8)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i a = reinterpret_cast<__m128i>(a8), b = reinterpret_cast<__m128i>(b8),
                  c = reinterpret_cast<__m128i>(c8);
    const __m128i low = paeth_sse2(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
    const __m128i high =
        paeth_sse2(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z));
    return reinterpret_cast<u8x16>(_mm_packus_epi16(low, high));
}
#else
inline i16x8 select16(i16x8 mask, i16x8 yes, i16x8 no) { return (mask & yes) | (~mask & no); }

inline i16x8 abs16(i16x8 v) { return select16(v < 0, -v, v); }

// Paeth's predictor on bytes held one to a 16-bit lane.
inline i16x8 paeth_lanes(i16x8 a, i16x8 b, i16x8 c)
{
    const i16x8 pa = abs16(b - c), pb = abs16(a - c), pc = abs16(a + b - c - c);
    const i16x8 pick_a = (pa <= pb) & (pa <= pc);
    const i16x8 pick_b = pb <= pc;
    return select16(pick_a, a, select16(pick_b, b, c));
}

// Paeth's predictor for 16 bytes: the bytes of each 16-bit lane's two
// halves in turn, whatever the host's byte order.
inline u8x16 paeth(u8x16 a8, u8x16 b8, u8x16 c8)
{
    const i16x8 a = reinterpret_cast<i16x8>(a8), b = reinterpret_cast<i16x8>(b8),
                c = reinterpret_cast<i16x8>(c8);
    const i16x8 low = paeth_lanes(a & 0xFF, b & 0xFF, c & 0xFF);
    const i16x8 high = paeth_lanes((a >> 8) & 0xFF, (b >> 8) & 0xFF, (c >> 8) & 0xFF);
    return reinterpret_cast<u8x16>(low | (high << 8));
}
#endif

template <unsigned f> inline u8x16 filtered(u8x16 x, u8x16 a, u8x16 b, u8x16 c)
{
    if (f == 1) return x - a;
    if (f == 2) return x - b;
    if (f == 3) return x - ((a & b) + ((a ^ b) >> 1));
    if (f == 4) return x - paeth(a, b, c);
    return x;
}

// The sum of the bytes' magnitudes read as signed, min(v, -v), as two
// partial sums in acc's 64-bit halves (SSE2), or in pairs into eight
// 16-bit lanes elsewhere.
#if defined(__SSE2__)
typedef long long i64x2 __attribute__((vector_size(16)));
typedef i64x2 sum_vector;
constexpr unsigned sum_lanes = 2;
// psadbw's sums never wrap a 64-bit lane.
constexpr unsigned steps_per_flush = UINT32_MAX;

inline sum_vector add_magnitudes(sum_vector acc, u8x16 v)
{
    const __m128i x = reinterpret_cast<__m128i>(v);
    const __m128i m = _mm_min_epu8(x, _mm_sub_epi8(_mm_setzero_si128(), x));
    return reinterpret_cast<sum_vector>(
        _mm_add_epi64(reinterpret_cast<__m128i>(acc), _mm_sad_epu8(m, _mm_setzero_si128())));
}
#else
typedef u16x8 sum_vector;
constexpr unsigned sum_lanes = 8;
// A lane gains at most 256 a step: empty the lanes before they wrap.
constexpr unsigned steps_per_flush = 255;

inline sum_vector add_magnitudes(sum_vector acc, u8x16 v)
{
    const u8x16 neg = -v;
    const u8x16 smaller = reinterpret_cast<u8x16>(v < neg);
    const u16x8 m = reinterpret_cast<u16x8>((v & smaller) | (neg & ~smaller));
    return acc + (m & 0xFF) + (m >> 8);
}
#endif

template <unsigned f>
void write_filtered(const unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp,
                    unsigned char *out)
{
    for (size_t i = 0; i < n; i += 16) {
        const u8x16 v = filtered<f>(load(row + i), load(row + i - bpp), load(prev + i), load(prev + i - bpp));
        std::memcpy(out + i, &v, 16);
    }
}

void write_with(unsigned f, const unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp,
                unsigned char *out)
{
    switch (f) {
    case 1: write_filtered<1>(row, prev, n, bpp, out); break;
    case 2: write_filtered<2>(row, prev, n, bpp, out); break;
    case 3: write_filtered<3>(row, prev, n, bpp, out); break;
    case 4: write_filtered<4>(row, prev, n, bpp, out); break;
    default: write_filtered<0>(row, prev, n, bpp, out); break;
    }
}

// The cost of each filter in mask over the row's every step-th vector,
// added to total[]: only the filters in mask are computed.
template <unsigned mask>
void costs(const unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp, unsigned step,
           uint64_t *total)
{
    static const u8x16 lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    sum_vector acc[5] = {};
    unsigned steps = 0;
    const size_t stride = size_t(16) * step;
    for (size_t i = 0; i < n; i += stride) {
        const u8x16 x = load(row + i), a = load(row + i - bpp), b = load(prev + i), c = load(prev + i - bpp);
        u8x16 f[5] = {};
        if (mask & 1u) f[0] = filtered<0>(x, a, b, c);
        if (mask & 2u) f[1] = filtered<1>(x, a, b, c);
        if (mask & 4u) f[2] = filtered<2>(x, a, b, c);
        if (mask & 8u) f[3] = filtered<3>(x, a, b, c);
        if (mask & 16u) f[4] = filtered<4>(x, a, b, c);
        if (n - i < 16) {
            // The last, partial vector: bytes past the row count nothing.
            const u8x16 keep = reinterpret_cast<u8x16>(lane < static_cast<unsigned char>(n - i));
            for (u8x16 &v : f) v &= keep;
        }
        for (unsigned k = 0; k < 5; k++)
            if (mask >> k & 1u) acc[k] = add_magnitudes(acc[k], f[k]);
        if (++steps == steps_per_flush || i + stride >= n) {
            for (unsigned k = 0; k < 5; k++) {
                if (!(mask >> k & 1u)) continue;
                for (unsigned l = 0; l < sum_lanes; l++) total[k] += static_cast<uint64_t>(acc[k][l]);
                acc[k] = sum_vector{};
            }
            steps = 0;
        }
    }
}

} // namespace

void filter_row(const unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp, unsigned allowed,
                unsigned step, unsigned char *out)
{
    if ((allowed & (allowed - 1)) == 0) {
        // One filter allowed: nothing to weigh.
        unsigned only = 0;
        while (only < 4 && !(allowed >> only & 1u)) only++;
        out[0] = static_cast<unsigned char>(only);
        write_with(only, row, prev, n, bpp, out + 1);
        return;
    }
    // The common choices cost only their own filters; others cost all.
    uint64_t total[5] = {};
    switch (allowed) {
    case filters_up_or_sub: costs<filters_up_or_sub>(row, prev, n, bpp, step, total); break;
    case filters_without_prev: costs<filters_without_prev>(row, prev, n, bpp, step, total); break;
    default: costs<all_filters>(row, prev, n, bpp, step, total); break;
    }
    unsigned best = 0;
    uint64_t least = UINT64_MAX;
    for (unsigned k = 0; k < 5; k++) {
        if ((allowed >> k & 1u) && total[k] < least) {
            least = total[k];
            best = k;
        }
    }
    out[0] = static_cast<unsigned char>(best);
    write_with(best, row, prev, n, bpp, out + 1);
}

} // namespace vxpng
