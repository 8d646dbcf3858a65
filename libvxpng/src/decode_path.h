// How load_png_file and the load flow decode a picture. The fast path
// (ISA-L inflate, our own de-filter and de-interlace) is the default; the
// libspng path decodes every picture with libspng. A caller picks per load through
// vxpng_load_options; without a choice the process defaults apply: the
// build's (VXPNG_FAST_DECODE=OFF makes libspng the default), overridden by
// the environment variables VXPNG_DECODER and VXPNG_PIPELINE_MIN_BYTES,
// read once.
#ifndef VXPNG_DECODE_PATH_H
#define VXPNG_DECODE_PATH_H

#include <cstdint>

#include "vxpng.h"

namespace vxpng {

enum class decode_path { fast, libspng };

struct decode_choice {
    decode_path path;
    // Raw image bytes from which the fast path pipelines inflate and
    // de-filter on a pool worker.
    uint64_t pipeline_min_bytes;
    // Raw image bytes from which it decodes a file's parts at once
    // (UINT64_MAX: never, as for the stream-order load after its parts did
    // not hold). One setting (VXPNG_PIPELINE_MIN_BYTES, the load options)
    // sets both; the defaults differ, since parts cost no more CPU time
    // than one thread while the pipeline does.
    uint64_t parts_min_bytes;
};

// The process defaults.
decode_choice default_decode_choice();

// The defaults with the options' choices applied (options may be null).
decode_choice decode_choice_for(const vxpng_load_options *options);

} // namespace vxpng

#endif
