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

// Runs of Average or Paeth rows (up to unfilter_sse2_group_most of them)
// rebuilt together, one pixel of each row in its own vector lanes: the
// group function of unfilter_rows.h's walk.
void unfilter_sse2_group(unsigned filter, unsigned char *const *out, const unsigned char *const *raw,
                         const unsigned char *prev, size_t rows, size_t n, unsigned bpp);
size_t unfilter_sse2_group_most(unsigned bpp, unsigned filter);
// The groups of one filter (unfilter_x86_average.cpp, unfilter_x86_paeth.cpp).
void unfilter_sse2_average_group(unsigned char *const *out, const unsigned char *const *raw,
                                 const unsigned char *prev, size_t rows, size_t n, unsigned bpp);
void unfilter_sse2_paeth_group(unsigned char *const *out, const unsigned char *const *raw,
                               const unsigned char *prev, size_t rows, size_t n, unsigned bpp);

// Runs of 2 to 16 rows of Sub, Up and Average (filters[k] of row k) under
// prev, rebuilt together in 8-bit lanes (unfilter_x86_tile.cpp): AVX2, for
// the pixel sizes unfilter_avx2_tile_fits takes. The out rows may share a
// buffer with the raw ones as for unfilter_rows.
bool unfilter_avx2_tile_fits(unsigned bpp);
void unfilter_avx2_tile(unsigned char *const *out, const unsigned char *const *raw,
                        const unsigned char *filters, const unsigned char *prev, size_t rows, size_t n,
                        unsigned bpp);

bool unfilter_cpu_has_avx2();

// Clears the upper halves of the vector registers (vzeroupper), which code
// run before may have left in use: until then every SSE instruction would
// wait on them. Only where the CPU has AVX2.
void unfilter_avx2_clear_upper();

} // namespace vxpng
#endif

#endif
