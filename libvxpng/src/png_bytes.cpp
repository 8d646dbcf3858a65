/*
 * Continues a running CRC with ISA-L or zlib, as the build selects.
 */
#include "png_bytes.h"

#if VXPNG_WITH_ISAL
#include <isa-l.h>
#else
#include <zlib.h>
#endif

namespace vxpng {

uint32_t crc_update(uint32_t crc, const unsigned char *p, size_t len)
{
    // An empty piece may be null, for which zlib returns 0 and the running CRC would be lost.
    if (!len) return crc;
#if VXPNG_WITH_ISAL
    return crc32_gzip_refl(crc, p, len);
#else
    return static_cast<uint32_t>(crc32_z(crc, p, len));
#endif
}

} // namespace vxpng
