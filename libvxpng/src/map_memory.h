// Zeroed memory for reference maps, and for the tool's whole-file read
// buffer, which is filled the same way: once, right after allocation.
#ifndef VXPNG_MAP_MEMORY_H
#define VXPNG_MAP_MEMORY_H

#include <cstddef>
#include <cstdint>

namespace vxpng {

// size zero bytes, or null when out of memory. *mapping receives what
// map_release needs to hand the memory back (0 for heap memory); it fits
// png_file's reserved field.
unsigned char *map_allocate(size_t size, uint64_t *mapping);
void map_release(unsigned char *map, uint64_t mapping);

// The mapping of a map in the caller's memory: map_release leaves it alone.
constexpr uint64_t caller_memory = UINT64_MAX;

// Where a decoded map goes: memory the library allocates (into null), or
// the caller's buffer of size bytes with rows stride bytes apart (0: packed).
struct map_target {
    unsigned char *into = nullptr;
    size_t size = 0;
    size_t stride = 0;
};

// The map for height rows of row_bytes bytes: allocated and zeroed, or the
// caller's buffer, which is left as it is. Sets *map, *mapping and *stride;
// returns 0, VXPNG_ENOMEM, or VXPNG_EARG when the caller's stride is below
// row_bytes or the buffer cannot hold the rows.
int map_for(const map_target &target, uint64_t row_bytes, uint32_t height, unsigned char **map,
            uint64_t *mapping, size_t *stride);

} // namespace vxpng

#endif
