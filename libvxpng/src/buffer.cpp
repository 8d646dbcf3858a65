// vxpng_buffer_alloc and vxpng_buffer_free: the reference map's allocator,
// offered to callers that fill a large buffer once (the tool's whole-file
// read).
#include "map_memory.h"
#include "vxpng.h"

extern "C" void *vxpng_buffer_alloc(size_t size, uint64_t *handle)
{
    uint64_t ignored;
    return vxpng::map_allocate(size, handle ? handle : &ignored);
}

extern "C" void vxpng_buffer_free(void *buffer, uint64_t handle)
{
    if (buffer) vxpng::map_release(static_cast<unsigned char *>(buffer), handle);
}
