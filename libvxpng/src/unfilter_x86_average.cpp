// The grouped Average rows of the x86-64 de-filter (unfilter_x86_wave.h),
// instantiated here alone so that the filters' templates compile apart.
#include "unfilter_x86.h"

#if VXPNG_UNFILTER_X86

#include "unfilter_x86_wave.h"

namespace vxpng {

void unfilter_sse2_average_group(unsigned char *const *out, const unsigned char *const *raw,
                                 const unsigned char *prev, size_t rows, size_t n, unsigned bpp)
{
    unfilter_wave::wave_any<false>(out, raw, prev, rows, n, bpp);
}

} // namespace vxpng

#endif
