// Reverses PNG row filtering (ISO/IEC 15948, 9.2) for the fast decoder.
// Each call runs the fastest variant the CPU has (AVX2, SSE2 or portable
// code), chosen once; the variants give the same bytes.
#ifndef VXPNG_UNFILTER_H
#define VXPNG_UNFILTER_H

#include <cstddef>
#include <cstdint>

namespace vxpng {

// Rebuilds one row of n bytes into out from its filtered bytes raw (without
// the filter byte), given the filter type, the previous reconstructed row
// prev (null for the first row, which PNG treats as a row of zeros) and the
// bytes per complete pixel bpp (1 to 8; 1 below 8 bits per pixel). out and
// raw may be the same buffer; neither may overlap prev. Returns false for a
// filter type outside 0-4.
bool unfilter_row(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                  unsigned bpp, unsigned filter);

// Rebuilds rows consecutive rows of n bytes: raw holds them raw_stride bytes
// apart, each with its filter byte first; out rows are stride bytes apart,
// the first under prev (null for the picture's first row). The out rows may
// share a buffer with the raw ones if they all end before the first raw
// row begins; they may not overlap prev. Returns the rows rebuilt before
// the first with a filter type outside 0-4 (rows when there is none).
size_t unfilter_rows(unsigned char *out, size_t stride, const unsigned char *raw, size_t raw_stride,
                     const unsigned char *prev, size_t rows, size_t n, unsigned bpp);

// Clears the upper halves of the wide vector registers where the CPU has
// them (vzeroupper; nothing elsewhere). Called after an inflater that may
// leave them in use, which would make every later SSE instruction wait on
// them: the de-filter's rows ran at half speed after ISA-L's inflate.
void clear_vector_upper();

// One implementation of both, for the tests that hold each to the
// portable one.
struct unfilter_variant {
    const char *name;
    bool (*row)(unsigned char *out, const unsigned char *raw, const unsigned char *prev, size_t n,
                unsigned bpp, unsigned filter);
    size_t (*rows)(unsigned char *out, size_t stride, const unsigned char *raw, size_t raw_stride,
                   const unsigned char *prev, size_t rows, size_t n, unsigned bpp);
};

// The variants this CPU runs, the portable one first; *count is set.
const unfilter_variant *unfilter_variants(size_t *count);

} // namespace vxpng

#endif
