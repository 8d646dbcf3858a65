// Zeroed memory straight from the system, for maps too large for the heap.
#ifndef VXPNG_OS_PAGES_H
#define VXPNG_OS_PAGES_H

#include <cstddef>

namespace vxpng {
namespace os {

// At least size bytes, all zero; *length is what pages_release takes back.
// nullptr when the system has none.
unsigned char *pages_allocate(size_t size, size_t *length);

void pages_release(unsigned char *pages, size_t length);

} // namespace os
} // namespace vxpng

#endif
