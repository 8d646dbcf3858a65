// Limits the reader applies to untrusted input (see docs/format.md).
#ifndef VXPNG_DECODE_LIMITS_H
#define VXPNG_DECODE_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace vxpng {

// Largest picture dimensions accepted. libspng allocates a few rows of
// scratch space up front, so this bounds that: a 2^20-pixel row of 16-bit
// RGBA is 8 MiB.
constexpr uint32_t max_width = 1u << 20;
constexpr uint32_t max_height = 1u << 20;

// The reference map must stay below 4 GiB so that row_bytes * height fits
// in 32 bits.
constexpr uint64_t max_map_size = uint64_t(1) << 32;

// libspng: size of one interpreted ancillary chunk (text, ICC profile,
// Exif...) and total memory it may keep for all of them, inflated text
// included. libspng requires the first not to exceed the second.
constexpr size_t max_chunk_size = size_t(16) << 20;
constexpr size_t max_chunk_cache = size_t(64) << 20;

} // namespace vxpng

#endif
