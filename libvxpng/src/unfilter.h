// Reverses PNG row filtering (ISO/IEC 15948, 9.2) for the fast decoder.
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

} // namespace vxpng

#endif
