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

} // namespace vxpng

#endif
