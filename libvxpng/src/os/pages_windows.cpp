// Windows: committed pages, which the system hands out zeroed. Large pages
// need a privilege a reader cannot count on: 4 KiB pages only.
#include <windows.h>

#include "pages.h"

namespace vxpng {
namespace os {

unsigned char *pages_allocate(size_t size, size_t *length)
{
    void *p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    *length = size;
    return static_cast<unsigned char *>(p);
}

void pages_release(unsigned char *pages, size_t) { VirtualFree(pages, 0, MEM_RELEASE); }

} // namespace os
} // namespace vxpng
