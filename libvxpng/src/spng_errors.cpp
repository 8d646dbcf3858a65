#include "spng_errors.h"

#include <cstdlib>

#include "vxpng.h"

namespace vxpng {
namespace {

thread_local bool allocation_failed = false;

void *noted(void *p, size_t size)
{
    if (!p && size) allocation_failed = true;
    return p;
}

void *watched_malloc(size_t size) { return noted(std::malloc(size), size); }
void *watched_realloc(void *p, size_t size) { return noted(std::realloc(p, size), size); }
void *watched_calloc(size_t count, size_t size) { return noted(std::calloc(count, size), count * size); }

} // namespace

spng_ctx *new_spng_context(int flags)
{
    spng_alloc alloc{watched_malloc, watched_realloc, watched_calloc, std::free};
    return spng_ctx_new2(&alloc, flags);
}

void clear_allocation_failure() { allocation_failed = false; }

int classify_decode_error(int e)
{
    switch (e) {
    case SPNG_OK: return VXPNG_OK;

    // The read callback failed.
    case SPNG_IO_ERROR:
    case SPNG_EIO: return VXPNG_EREAD;

    // zlib fails to initialise only when it cannot allocate its state.
    case SPNG_EMEM:
    case SPNG_EZLIB_INIT: return VXPNG_ENOMEM;

    // Sizes beyond PNG's or our limits.
    case SPNG_EOVERFLOW:
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT: return VXPNG_ETOOBIG;

    // More text chunks than libspng keeps (1000), or more chunk data than
    // the chunk limits allow: a property of the ancillary chunks, not of
    // the picture's size.
    case SPNG_ECHUNK_LIMITS: return VXPNG_ELIMIT;

    // libspng reports zlib's Z_MEM_ERROR as a damaged stream; the
    // context's allocator noted the failure.
    case SPNG_EIDAT_STREAM:
    case SPNG_EZLIB: return allocation_failed ? VXPNG_ENOMEM : VXPNG_EIMAGE;

    // The compressed image data or its filtering is damaged.
    case SPNG_EIDAT_TOO_SHORT:
    case SPNG_EFILTER: return VXPNG_EIMAGE;

    // Truncation, a bad signature, a bad IHDR, chunk order, length, CRC or
    // content errors: the datastream itself is damaged.
    case SPNG_IO_EOF:
    case SPNG_EOF:
    case SPNG_ESIGNATURE:
    case SPNG_EWIDTH:
    case SPNG_EHEIGHT:
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD:
    case SPNG_EIHDR_SIZE:
    case SPNG_ENOIHDR:
    case SPNG_ECHUNK_POS:
    case SPNG_ECHUNK_SIZE:
    case SPNG_ECHUNK_CRC:
    case SPNG_ECHUNK_TYPE:
    case SPNG_ECHUNK_UNKNOWN_CRITICAL:
    case SPNG_ECHUNK_STDLEN:
    case SPNG_EDUP_PLTE:
    case SPNG_EDUP_CHRM:
    case SPNG_EDUP_GAMA:
    case SPNG_EDUP_ICCP:
    case SPNG_EDUP_SBIT:
    case SPNG_EDUP_SRGB:
    case SPNG_EDUP_BKGD:
    case SPNG_EDUP_HIST:
    case SPNG_EDUP_TRNS:
    case SPNG_EDUP_PHYS:
    case SPNG_EDUP_TIME:
    case SPNG_EDUP_OFFS:
    case SPNG_EDUP_EXIF:
    case SPNG_ECHRM:
    case SPNG_EPLTE_IDX:
    case SPNG_ETRNS_COLOR_TYPE:
    case SPNG_ETRNS_NO_PLTE:
    case SPNG_EGAMA:
    case SPNG_EICCP_NAME:
    case SPNG_EICCP_COMPRESSION_METHOD:
    case SPNG_ESBIT:
    case SPNG_ESRGB:
    case SPNG_ETEXT:
    case SPNG_ETEXT_KEYWORD:
    case SPNG_EZTXT:
    case SPNG_EZTXT_COMPRESSION_METHOD:
    case SPNG_EITXT:
    case SPNG_EITXT_COMPRESSION_FLAG:
    case SPNG_EITXT_COMPRESSION_METHOD:
    case SPNG_EITXT_LANG_TAG:
    case SPNG_EITXT_TRANSLATED_KEY:
    case SPNG_EBKGD_NO_PLTE:
    case SPNG_EBKGD_PLTE_IDX:
    case SPNG_EHIST_NO_PLTE:
    case SPNG_EPHYS:
    case SPNG_ESPLT_NAME:
    case SPNG_ESPLT_DUP_NAME:
    case SPNG_ESPLT_DEPTH:
    case SPNG_ETIME:
    case SPNG_EOFFS:
    case SPNG_EEXIF:
    case SPNG_ENOPLTE: return VXPNG_EPNG;

    // Misuse of the context (wrong state, format, flags or buffer size):
    // none of these depend on the file; should one appear, it is the
    // library's own fault.
    case SPNG_EINVAL:
    case SPNG_EBUFSIZ:
    case SPNG_EBUF_SET:
    case SPNG_EBADSTATE:
    case SPNG_EFMT:
    case SPNG_EFLAGS:
    case SPNG_ECHUNKAVAIL:
    case SPNG_ENCODE_ONLY:
    case SPNG_EOI:
    case SPNG_EINTERNAL:
    case SPNG_ECTXTYPE:
    case SPNG_ENOSRC:
    case SPNG_ENODST:
    case SPNG_EOPSTATE:
    case SPNG_ENOTFINAL: return VXPNG_EINTERNAL;
    }
    // A code newer than this list: libspng's later codes are new checks of
    // the datastream.
    return VXPNG_EPNG;
}

} // namespace vxpng
