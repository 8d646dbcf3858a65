// The map must start out zero: libspng ORs interlaced pixels below 8 bits
// into it. Small maps come from the heap, larger ones straight from the
// system's pages (os/pages.h), which come zeroed.
#include "map_memory.h"

#include <cstdint>
#include <cstdlib>

#include "os/pages.h"
#include "vxpng.h"

namespace vxpng {
namespace {

constexpr size_t heap_limit = size_t(64) << 10;

} // namespace

unsigned char *map_allocate(size_t size, uint64_t *mapping)
{
    *mapping = 0;
    if (size < heap_limit) return static_cast<unsigned char *>(std::calloc(size, 1));
    size_t length;
    unsigned char *map = os::pages_allocate(size, &length);
    if (map) *mapping = length;
    return map;
}

void map_release(unsigned char *map, uint64_t mapping)
{
    if (mapping == caller_memory) return;
    if (mapping) os::pages_release(map, size_t(mapping));
    else std::free(map);
}

int map_for(const map_target &target, uint64_t row_bytes, uint32_t height, unsigned char **map,
            uint64_t *mapping, size_t *stride)
{
    *map = nullptr;
    *mapping = 0;
    *stride = size_t(row_bytes);
    if (!target.into) {
        *map = map_allocate(size_t(row_bytes * height), mapping);
        return *map ? VXPNG_OK : VXPNG_ENOMEM;
    }
    const uint64_t step = target.stride ? target.stride : row_bytes;
    if (step < row_bytes || !height) return VXPNG_EARG;
    // The last row needs row_bytes, not a whole stride.
    const uint64_t before_last = uint64_t(height - 1);
    if (before_last && step > (UINT64_MAX - row_bytes) / before_last) return VXPNG_EARG;
    if (step * before_last + row_bytes > target.size) return VXPNG_EARG;
    *map = target.into;
    *mapping = caller_memory;
    *stride = size_t(step);
    return VXPNG_OK;
}

} // namespace vxpng
