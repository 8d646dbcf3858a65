// POSIX: anonymous mappings, which the kernel hands out zeroed. Maps of a
// huge page or more are aligned to huge pages and advised to use them, so
// that the decoder's first touch faults in 2 MiB at a time instead of
// 4 KiB; smaller ones are populated in one call for the same reason (both
// where the system offers it: Linux).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "pages.h"

#ifndef MAP_POPULATE
#define MAP_POPULATE 0
#endif

namespace vxpng {
namespace os {
namespace {

constexpr size_t huge_page = size_t(2) << 20;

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

unsigned char *pages_allocate(size_t size, size_t *length)
{
    *length = 0;
    if (size > SIZE_MAX - 2 * huge_page) return nullptr;
    unsigned char *map;
    if (size >= huge_page) {
        *length = round_up(size, huge_page);
        map = map_huge(*length);
    } else {
        *length = round_up(size, size_t(sysconf(_SC_PAGESIZE)));
        map = static_cast<unsigned char *>(map_anonymous(*length, MAP_POPULATE));
    }
    return map;
}

void pages_release(unsigned char *pages, size_t length) { munmap(pages, length); }

} // namespace os
} // namespace vxpng
