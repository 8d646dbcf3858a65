// Library version and result code texts.
#include <cstddef>

#include "vxpng.h"

// The version numbers come from the CMake project version and build number.
#if !defined(VXPNG_VERSION_MAJOR) || !defined(VXPNG_VERSION_MINOR) || !defined(VXPNG_VERSION_PATCH) ||       \
    !defined(VXPNG_VERSION_BUILD)
#error "the build must define VXPNG_VERSION_MAJOR, _MINOR, _PATCH and _BUILD"
#endif

// Packs the four build-supplied version numbers into one 32-bit value and turns result codes into
// fixed English texts. Compile-time checks stop the build when a number would spill out of its
// byte or when the layout of png_file moves.
static_assert(VXPNG_VERSION_MAJOR <= 255 && VXPNG_VERSION_MINOR <= 255 && VXPNG_VERSION_PATCH <= 255 &&
                  VXPNG_VERSION_BUILD <= 255,
              "each version number must fit in one byte");
// The record's size and the three fields callers read are part of the
// interface.
static_assert(sizeof(png_file) == 56, "png_file is 56 bytes");
static_assert(offsetof(png_file, row_bytes) == 12, "row length at byte 12");
static_assert(offsetof(png_file, height) == 24, "rows at byte 24");
static_assert(offsetof(png_file, map) == 32, "map pointer at byte 32");

extern "C" uint32_t vxpng_version(void)
{
    return uint32_t(VXPNG_VERSION_MAJOR) | uint32_t(VXPNG_VERSION_MINOR) << 8 |
           uint32_t(VXPNG_VERSION_PATCH) << 16 | uint32_t(VXPNG_VERSION_BUILD) << 24;
}

extern "C" const char *vxpng_strerror(int code)
{
    switch (code) {
    case VXPNG_OK: return "success";
    case VXPNG_EARG: return "invalid argument";
    case VXPNG_ENOREC: return "no such record";
    case VXPNG_ESIZE: return "record size mismatch";
    case VXPNG_EREAD: return "cannot read the stream";
    case VXPNG_EPNG: return "not a PNG, or a damaged or truncated datastream";
    case VXPNG_EIMAGE: return "damaged image data";
    case VXPNG_EHEADER: return "missing or invalid annotation header or record";
    case VXPNG_ETOOBIG: return "image too large";
    case VXPNG_ENOMEM: return "out of memory";
    case VXPNG_EWRITE: return "cannot write the stream";
    case VXPNG_EINTERNAL: return "internal error in the library";
    case VXPNG_ELIMIT: return "too many or too large ancillary chunks";
    }
    // Codes without a case end here, so callers can print the result without a null check. The
    // texts are literals and must not be freed.
    return "unknown error";
}
