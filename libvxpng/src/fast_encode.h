// The writer's encoder for non-interlaced pictures, into an in-memory PNG
// datastream (signature, IHDR, PLTE for palette pictures, the part table
// when there are parts, IDAT, IEND): rows filtered by row_filter, deflated
// by run_deflate at levels 0 and 1 and by zlib at 2 and 3, optionally cut
// into parts that inflate independently and encode on several threads.
#ifndef VXPNG_FAST_ENCODE_H
#define VXPNG_FAST_ENCODE_H

#include <cstddef>
#include <cstdint>

#include "vxpng.h"

namespace vxpng {

struct encode_settings {
    int level = VXPNG_LEVEL_DEFAULT; // 0-3
    unsigned threads = 1;            // at least 1
    unsigned parts = 1;              // 1: one stream without a part table
};

// picture has been checked (dimensions, depth, colour type, palette).
// On success *png is a malloc'd datastream of *png_size bytes. Returns 0
// or VXPNG_ENOMEM.
int fast_encode(const vxpng_picture *picture, const encode_settings &settings, unsigned char **png,
                size_t *png_size);

} // namespace vxpng

#endif
