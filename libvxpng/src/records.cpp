// Record store and the record lookup.
#include <cstdlib>
#include <cstring>

#include "map_memory.h"
#include "records.h"
#include "vxpng.h"

namespace vxpng {

vxpng_records *records_new()
{
    return static_cast<vxpng_records *>(std::calloc(1, sizeof(vxpng_records)));
}

void records_free(vxpng_records *records)
{
    if (!records) return;
    for (unsigned i = 0; i < catalogue_ids; i++) std::free(records->data[i]);
    std::free(records);
}

} // namespace vxpng

extern "C" int get_chunk_info(png_file *png, int id, void *dest, uint32_t size)
{
    if (!png || !dest || id < 0 || id >= VXPNG_RECORD_COUNT || !png->records) return VXPNG_EARG;
    const vxpng_records *records = png->records;
    if (!records->present[id]) return VXPNG_ENOREC;
    if (records->size[id] != size) return VXPNG_ESIZE;
    if (size) std::memcpy(dest, records->data[id], size);
    return VXPNG_OK;
}

extern "C" void free_png_file(png_file *png)
{
    if (!png) return;
    // reserved holds how the map was allocated.
    if (png->map) vxpng::map_release(png->map, png->reserved);
    vxpng::records_free(png->records);
    std::memset(png, 0, sizeof *png);
}
