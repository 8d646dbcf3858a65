// The writer's encoder for non-interlaced pictures: each row filtered with
// the filter whose output has the least sum of absolute differences, the
// rows deflated with ISA-L (zlib in a build without it) at a chosen level,
// into an in-memory PNG
// datastream (signature, IHDR, PLTE for palette pictures, IDAT, IEND).
#ifndef VXPNG_FAST_ENCODE_H
#define VXPNG_FAST_ENCODE_H

#include <cstddef>
#include <cstdint>

#include "vxpng.h"

namespace vxpng {

// picture has been checked (dimensions, depth, colour type, palette);
// level is 0-3. On success *png is a malloc'd datastream of *png_size
// bytes. Returns 0 or VXPNG_ENOMEM.
int fast_encode(const vxpng_picture *picture, int level, unsigned char **png, size_t *png_size);

} // namespace vxpng

#endif
