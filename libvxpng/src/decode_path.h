// Which decoder load_png_file uses for non-interlaced pictures. The fast
// path (ISA-L inflate and our own de-filter) is the default; the libspng
// path decodes every picture with libspng, as interlaced ones always are.
// The environment variable VXPNG_DECODER=libspng, read once, or the build
// option VXPNG_FAST_DECODE=OFF selects the libspng path; tests and the
// differential fuzz target switch in-process.
#ifndef VXPNG_DECODE_PATH_H
#define VXPNG_DECODE_PATH_H

#include <cstdint>

namespace vxpng {

enum class decode_path { fast, libspng };

decode_path current_decode_path();
void set_decode_path(decode_path path);

// Raw image bytes from which the fast path pipelines inflate and de-filter
// on two threads (VXPNG_PIPELINE_MIN_BYTES in the environment sets it);
// tests lower it to run small pictures through the pipeline.
uint64_t current_pipeline_threshold();
void set_pipeline_threshold(uint64_t bytes);

} // namespace vxpng

#endif
