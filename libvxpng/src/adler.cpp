#include "adler.h"

#if VXPNG_WITH_ISAL
#include <isa-l.h>
#endif
#include <zlib.h>

#include <algorithm>

namespace vxpng {

uint32_t adler_update(uint32_t adler, const unsigned char *p, size_t n)
{
#if VXPNG_WITH_ISAL
    // ISA-L takes all but the last 32 to 63 bytes, a multiple of its
    // 32-byte step, so that its read ahead stays inside p[0, n); zlib sums
    // the rest.
    if (n >= 2 * isal_overread) {
        const size_t k = (n - isal_overread) / isal_overread * isal_overread;
        adler = isal_adler32(adler, p, k);
        p += k;
        n -= k;
    }
#endif
    while (n) {
        const size_t k = std::min<size_t>(n, size_t(1) << 30);
        adler = static_cast<uint32_t>(adler32(adler, p, static_cast<uInt>(k)));
        p += k;
        n -= k;
    }
    return adler;
}

uint32_t adler_combine(uint32_t a1, uint32_t a2, uint64_t len2)
{
    constexpr uint64_t base = 65521;
    const uint64_t rem = len2 % base;
    uint64_t sum1 = a1 & 0xFFFF;
    uint64_t sum2 = (rem * sum1) % base;
    sum1 += (a2 & 0xFFFF) + base - 1;
    sum2 += (a1 >> 16) + (a2 >> 16) + base - rem;
    if (sum1 >= base) sum1 -= base;
    if (sum1 >= base) sum1 -= base;
    if (sum2 >= 2 * base) sum2 -= 2 * base;
    if (sum2 >= base) sum2 -= base;
    return static_cast<uint32_t>(sum1 | sum2 << 16);
}

} // namespace vxpng
