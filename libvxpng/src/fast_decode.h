// The fast decode path (see load.cpp).
#ifndef VXPNG_FAST_DECODE_H
#define VXPNG_FAST_DECODE_H

#include <spng.h>

#include "load_stream.h"
#include "vxpng.h"

namespace vxpng {

// Continues after IHDR's data (tee has read the signature and IHDR up to
// its CRC, as libspng's spng_get_ihdr leaves it) and loads the rest into
// *png, on more than one thread for pictures of at least
// pipeline_min_bytes raw bytes: by parts when parts is set and the file
// has a part table (parts_decode.h), else pipelined. Returns 0, a VXPNG_E*
// code, or parts_refused: the parts did not hold, and the load is to be
// made again from the input's start with parts off.
int decode_fast(stream_tee &tee, const spng_ihdr &ihdr, uint64_t pipeline_min_bytes, bool parts,
                const map_target &target, png_file *png);

} // namespace vxpng

#endif
