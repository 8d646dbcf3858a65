// The Adler-32 of the zlib stream, for the writer's parts and the reader's:
// each part's own, and the whole stream's from them.
#ifndef VXPNG_ADLER_H
#define VXPNG_ADLER_H

#include <cstddef>
#include <cstdint>

namespace vxpng {

// Bytes past the end of a buffer that ISA-L's Adler-32 may read: its
// 64-bit ARM code (libisal 2.30) loads the next 32 bytes before it checks
// for the end, so a sum that ends at a page's end faults. Every buffer an
// inflater with the zlib checksum writes into, and every sum adler_update
// hands to ISA-L, keeps this many readable bytes after it.
constexpr size_t isal_overread = 32;

// adler continued over p[0, n) (1 to start).
uint32_t adler_update(uint32_t adler, const unsigned char *p, size_t n);

// The Adler-32 of two pieces from each piece's and the second's length.
uint32_t adler_combine(uint32_t a1, uint32_t a2, uint64_t len2);

} // namespace vxpng

#endif
