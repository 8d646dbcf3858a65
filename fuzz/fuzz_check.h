// FUZZ_CHECK: a property every input must keep. A broken one aborts, so
// libFuzzer records the input as a crash with the failed condition.
#ifndef VXPNG_FUZZ_CHECK_H
#define VXPNG_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

#endif  // VXPNG_FUZZ_CHECK_H
