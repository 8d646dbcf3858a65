// The writer's previous encoder (least-sum filter choice, ISA-L deflate),
// built into the benchmarks as their baseline.
#ifndef VXPNG_BENCH_BASELINE_ENCODE_H
#define VXPNG_BENCH_BASELINE_ENCODE_H

#include <cstddef>

#include "vxpng.h"

namespace vxpng_baseline {

// As the library's fast_encode was: level 0-3, *png malloc'd.
int baseline_encode(const vxpng_picture *picture, int level, unsigned char **png, size_t *png_size);

}  // namespace vxpng_baseline

#endif
