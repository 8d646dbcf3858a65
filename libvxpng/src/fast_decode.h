// The fast decode path (see load.cpp).
#ifndef VXPNG_FAST_DECODE_H
#define VXPNG_FAST_DECODE_H

#include <spng.h>

#include "load_stream.h"
#include "vxpng.h"

namespace vxpng {

// Continues after IHDR's data (tee has read the signature and IHDR up to
// its CRC, as libspng's spng_get_ihdr leaves it) and loads the rest into
// *png, pipelining pictures of at least pipeline_min_bytes raw bytes.
// Returns 0 or a VXPNG_E* code.
int decode_fast(stream_tee &tee, const spng_ihdr &ihdr, uint64_t pipeline_min_bytes, const map_target &target,
                png_file *png);

} // namespace vxpng

#endif
