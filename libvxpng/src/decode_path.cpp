/*
 * Settles which decoder a load uses and from how many raw image bytes it may split the work. The
 * environment is parsed once into a process-wide choice, so later changes to the variables have no
 * effect. Each load takes a copy and lays its own options over it, leaving the shared defaults
 * untouched.
 */
#include "decode_path.h"

#include <cstdlib>
#include <cstring>

#include "idat_decoder.h"
#include "parts_decode.h"

namespace vxpng {
namespace {

#ifndef VXPNG_FAST_DECODE_DEFAULT
#define VXPNG_FAST_DECODE_DEFAULT 1
#endif

decode_path path_from_environment()
{
    const char *v = std::getenv("VXPNG_DECODER");
    // The match is exact and case-sensitive; any other value falls through to the build's default
    // without an error.
    if (v && std::strcmp(v, "libspng") == 0) return decode_path::libspng;
    if (v && std::strcmp(v, "fast") == 0) return decode_path::fast;
    return VXPNG_FAST_DECODE_DEFAULT ? decode_path::fast : decode_path::libspng;
}

// VXPNG_PIPELINE_MIN_BYTES=N (0: every picture that can be split), for the
// pipeline and the parts alike; unset, each has its own default.
void thresholds_from_environment(decode_choice *choice)
{
    // Set first, so that the early returns below leave both defaults in place.
    choice->pipeline_min_bytes = pipeline_threshold;
    choice->parts_min_bytes = parts_threshold;
    const char *v = std::getenv("VXPNG_PIPELINE_MIN_BYTES");
    if (!v || !*v) return;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    // Trailing text rejects the whole value: "64k" keeps the defaults instead of becoming 64.
    if (*end) return;
    choice->pipeline_min_bytes = choice->parts_min_bytes = uint64_t(n);
}

decode_choice from_environment()
{
    decode_choice choice{path_from_environment(), 0, 0};
    thresholds_from_environment(&choice);
    return choice;
}

} // namespace

decode_choice default_decode_choice()
{
    // Read once, on first use; thread-safe as a function-local static.
    static const decode_choice defaults = from_environment();
    return defaults;
}

decode_choice decode_choice_for(const vxpng_load_options *options)
{
    decode_choice choice = default_decode_choice();
    if (!options) return choice;
    // If both decoder flags are set, libspng wins.
    if (options->flags & VXPNG_LOAD_DECODER_LIBSPNG) choice.path = decode_path::libspng;
    else if (options->flags & VXPNG_LOAD_DECODER_FAST) choice.path = decode_path::fast;
    // A flag marks the size as given because 0 is itself a meaningful threshold.
    if (options->flags & VXPNG_LOAD_PIPELINE_SET)
        choice.pipeline_min_bytes = choice.parts_min_bytes = options->pipeline_min_bytes;
    return choice;
}

} // namespace vxpng
