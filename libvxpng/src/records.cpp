// Record store, the record lookup and the palette.
#include <cstdlib>
#include <cstring>

#include "map_memory.h"
#include "records.h"
#include "vxpng.h"

namespace vxpng {

vxpng_records *records_new() { return static_cast<vxpng_records *>(std::calloc(1, sizeof(vxpng_records))); }

void records_free(vxpng_records *records)
{
    if (!records) return;
    // Empty and absent records have null data, which free accepts, so no slot needs a test.
    for (unsigned i = 0; i < catalogue_ids; i++) std::free(records->data[i]);
    std::free(records);
}

} // namespace vxpng

extern "C" int get_chunk_info(png_file *png, int id, void *dest, uint32_t size)
{
    // id is signed, so both ends are checked before it indexes the arrays.
    if (!png || !dest || id < 0 || id >= VXPNG_RECORD_COUNT || !png->records) return VXPNG_EARG;
    const vxpng_records *records = png->records;
    if (!records->present[id]) return VXPNG_ENOREC;
    // The size must match exactly: asking for 4 bytes of a 3-byte record copies nothing.
    if (records->size[id] != size) return VXPNG_ESIZE;
    // An empty record has null data, which memcpy must not be given even for zero bytes.
    if (size) std::memcpy(dest, records->data[id], size);
    return VXPNG_OK;
}

extern "C" void free_png_file(png_file *png)
{
    if (!png) return;
    // reserved holds how the map was allocated.
    if (png->map) vxpng::map_release(png->map, png->reserved);
    vxpng::records_free(png->records);
    // Clears the map and store pointers, so a second call on the same record finds nothing to
    // release.
    std::memset(png, 0, sizeof *png);
}

extern "C" int vxpng_get_palette(const png_file *png, vxpng_palette *palette)
{
    if (!png || !palette || !png->records) return VXPNG_EARG;
    const vxpng_records *records = png->records;
    if (!records->has_palette) return VXPNG_ENOREC;
    std::memset(palette, 0, sizeof *palette);
    palette->entries = records->palette_entries;
    // tRNS holds palette alphas only for palette images.
    const bool alphas = png->color_type == 3 && records->has_transparency;
    palette->has_alpha = alphas;
    palette->alpha_entries = alphas ? records->transparency_length : 0;
    for (uint32_t i = 0; i < palette->entries; i++) {
        std::memcpy(palette->rgba[i], records->palette + 3 * i, 3);
        // Entries past the tRNS data are opaque: with 4 entries and 2 alphas, entries 2 and 3 get
        // 255.
        palette->rgba[i][3] = i < palette->alpha_entries ? records->transparency[i] : 255;
    }
    return VXPNG_OK;
}
