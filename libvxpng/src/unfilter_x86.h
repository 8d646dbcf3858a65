// The x86-64 de-filter variants (unfilter_x86.cpp): SSE2, which every
// x86-64 CPU has, and AVX2, run only where the CPU reports it.
#ifndef VXPNG_UNFILTER_X86_H
#define VXPNG_UNFILTER_X86_H

#include <cstddef>

#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define VXPNG_UNFILTER_X86 1
#else
#define VXPNG_UNFILTER_X86 0
#endif

#if VXPNG_UNFILTER_X86
namespace vxpng {

// The contract of unfilter_row.
bool unfilter_sse2_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                       unsigned bpp, unsigned filter);
bool unfilter_avx2_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                       unsigned bpp, unsigned filter);

// Paeth rows of this many bytes per pixel and more run a pixel at a time
// in vector lanes; narrower ones go to the skewed scalar kernels.
constexpr unsigned unfilter_sse2_paeth_from = 3;

bool unfilter_cpu_has_avx2();

} // namespace vxpng
#endif

#endif
