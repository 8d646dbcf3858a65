#include "decode_path.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "idat_decoder.h"

namespace vxpng {
namespace {

#ifndef VXPNG_FAST_DECODE_DEFAULT
#define VXPNG_FAST_DECODE_DEFAULT 1
#endif

int path_from_environment()
{
    const char *v = std::getenv("VXPNG_DECODER");
    if (v && std::strcmp(v, "libspng") == 0) return int(decode_path::libspng);
    if (v && std::strcmp(v, "fast") == 0) return int(decode_path::fast);
    return int(VXPNG_FAST_DECODE_DEFAULT ? decode_path::fast : decode_path::libspng);
}

// VXPNG_PIPELINE_MIN_BYTES overrides the pipeline threshold (0: every
// picture that can be split), for tests and benchmarks.
uint64_t threshold_from_environment()
{
    const char *v = std::getenv("VXPNG_PIPELINE_MIN_BYTES");
    if (!v || !*v) return pipeline_threshold;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    return *end ? pipeline_threshold : uint64_t(n);
}

std::atomic<int> chosen_path{-1};
std::atomic<uint64_t> threshold{threshold_from_environment()};

} // namespace

decode_path current_decode_path()
{
    int p = chosen_path.load(std::memory_order_relaxed);
    if (p < 0) {
        int unset = -1;
        chosen_path.compare_exchange_strong(unset, path_from_environment());
        p = chosen_path.load(std::memory_order_relaxed);
    }
    return decode_path(p);
}

void set_decode_path(decode_path path) { chosen_path.store(int(path)); }

uint64_t current_pipeline_threshold() { return threshold.load(std::memory_order_relaxed); }

void set_pipeline_threshold(uint64_t bytes) { threshold.store(bytes); }

} // namespace vxpng
