// The map must start out zero: libspng ORs interlaced pixels below 8 bits
// into it. Small maps come from the heap. Larger ones are anonymous
// mappings, which the kernel hands out zeroed: maps of a huge page or more
// are aligned to huge pages and advised to use them, so that the decoder's
// first touch faults in 2 MiB at a time instead of 4 KiB; smaller ones are
// populated in one call for the same reason.
#include "map_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "vxpng.h"

namespace vxpng {
namespace {

constexpr size_t huge_page = size_t(2) << 20;
constexpr size_t heap_limit = size_t(64) << 10;

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

void *map_anonymous(size_t length, int flags)
{
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// length bytes starting on a huge page boundary: map one huge page more
// than needed and give back the ends.
unsigned char *map_huge(size_t length)
{
    auto *raw = static_cast<unsigned char *>(map_anonymous(length + huge_page, 0));
    if (!raw) return nullptr;
    const uintptr_t at = uintptr_t(raw);
    auto *start = reinterpret_cast<unsigned char *>((at + huge_page - 1) & ~uintptr_t(huge_page - 1));
    const size_t head = size_t(start - raw), tail = huge_page - head;
    if (head) munmap(raw, head);
    if (tail) munmap(start + length, tail);
#ifdef MADV_HUGEPAGE
    madvise(start, length, MADV_HUGEPAGE); // advice only: 4 KiB pages still work
#endif
    return start;
}

} // namespace

unsigned char *map_allocate(size_t size, uint64_t *mapping)
{
    *mapping = 0;
    if (size < heap_limit) return static_cast<unsigned char *>(std::calloc(size, 1));
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - 2 * huge_page) return nullptr;
    unsigned char *map;
    size_t length;
    if (size >= huge_page) {
        length = round_up(size, huge_page);
        map = map_huge(length);
    } else {
        length = round_up(size, page);
        map = static_cast<unsigned char *>(map_anonymous(length, MAP_POPULATE));
    }
    if (map) *mapping = length;
    return map;
}

void map_release(unsigned char *map, uint64_t mapping)
{
    if (mapping == caller_memory) return;
    if (mapping) munmap(map, size_t(mapping));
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
