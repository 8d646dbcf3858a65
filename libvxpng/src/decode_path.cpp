/*
 * Settles a load's decoder and pipelining threshold in layers: recognised environment values
 * replace the built-in ones, then option flags adjust a copy for that load alone.
 */
#include "decode_path.h"

#include <cstdlib>
#include <cstring>

#include "idat_decoder.h"

namespace vxpng {
namespace {

#ifndef VXPNG_FAST_DECODE_DEFAULT
#define VXPNG_FAST_DECODE_DEFAULT 1
#endif

decode_path path_from_environment()
{
    const char *v = std::getenv("VXPNG_DECODER");
    // Matching is exact and case-sensitive; any other value falls through to the build's default.
    if (v && std::strcmp(v, "libspng") == 0) return decode_path::libspng;
    if (v && std::strcmp(v, "fast") == 0) return decode_path::fast;
    return VXPNG_FAST_DECODE_DEFAULT ? decode_path::fast : decode_path::libspng;
}

// VXPNG_PIPELINE_MIN_BYTES=N (0: every picture that can be split).
uint64_t threshold_from_environment()
{
    const char *v = std::getenv("VXPNG_PIPELINE_MIN_BYTES");
    // Without the empty test, strtoull would yield 0 with *end at the terminator, so every
    // splittable picture would be pipelined.
    if (!v || !*v) return pipeline_threshold;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    // Trailing text voids the whole number: "64k" stops at 'k' and gives pipeline_threshold, not
    // 64.
    return *end ? pipeline_threshold : uint64_t(n);
}

} // namespace

decode_choice default_decode_choice()
{
    // Read once, on first use; thread-safe as a function-local static.
    static const decode_choice defaults{path_from_environment(), threshold_from_environment()};
    return defaults;
}

decode_choice decode_choice_for(const vxpng_load_options *options)
{
    decode_choice choice = default_decode_choice();
    if (!options) return choice;
    // With both flags set, libspng wins.
    if (options->flags & VXPNG_LOAD_DECODER_LIBSPNG) choice.path = decode_path::libspng;
    else if (options->flags & VXPNG_LOAD_DECODER_FAST) choice.path = decode_path::fast;
    // Needs its own flag because 0 is a meaningful threshold.
    if (options->flags & VXPNG_LOAD_PIPELINE_SET) choice.pipeline_min_bytes = options->pipeline_min_bytes;
    return choice;
}

} // namespace vxpng
