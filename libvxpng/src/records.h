// The store of catalogue records (identifiers 0-13) owned by a png_file.
#ifndef VXPNG_RECORDS_H
#define VXPNG_RECORDS_H

#include <cstdint>

#include "png_bytes.h"

struct vxpng_records {
    unsigned char *data[vxpng::catalogue_ids]; // null for an empty record
    uint32_t size[vxpng::catalogue_ids];
    bool present[vxpng::catalogue_ids];

    // The first PLTE chunk of a valid length, and the first tRNS chunk of
    // at most 256 bytes (read as palette alphas for colour type 3).
    bool has_palette;
    uint32_t palette_entries;
    unsigned char palette[768];
    bool has_transparency;
    uint32_t transparency_length;
    unsigned char transparency[256];
};

namespace vxpng {

// Zero-initialised store, or null when out of memory.
vxpng_records *records_new();
void records_free(vxpng_records *records);

} // namespace vxpng

#endif
