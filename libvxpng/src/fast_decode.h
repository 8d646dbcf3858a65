// The fast decode path (see load.cpp).
#ifndef VXPNG_FAST_DECODE_H
#define VXPNG_FAST_DECODE_H

#include <spng.h>

#include "load_stream.h"
#include "vxpng.h"

namespace vxpng {

// Continues after IHDR's data (tee has read the signature and IHDR up to
// its CRC, as libspng's spng_get_ihdr leaves it) and loads the rest into
// *png, on more than one thread where a pool worker is idle: by its parts
// (parts_decode.h) for a file with a part table and at least
// parts_min_bytes raw bytes, else pipelined from pipeline_min_bytes.
// Returns 0, a VXPNG_E* code, or parts_refused: the parts did not hold,
// and the load is to be made again from the input's start without them.
int decode_fast(stream_tee &tee, const spng_ihdr &ihdr, uint64_t pipeline_min_bytes, uint64_t parts_min_bytes,
                const map_target &target, png_file *png);

} // namespace vxpng

#endif
