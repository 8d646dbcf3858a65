// The Adler-32 of the zlib stream, for the writer's parts and the reader's:
// each part's own, and the whole stream's from them.
#ifndef VXPNG_ADLER_H
#define VXPNG_ADLER_H

#include <cstddef>
#include <cstdint>

namespace vxpng {

// adler continued over p[0, n) (1 to start).
uint32_t adler_update(uint32_t adler, const unsigned char *p, size_t n);

// The Adler-32 of two pieces from each piece's and the second's length.
uint32_t adler_combine(uint32_t a1, uint32_t a2, uint64_t len2);

} // namespace vxpng

#endif
