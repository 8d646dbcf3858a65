// libspng contexts whose allocations the library watches, and the mapping
// of libspng's error codes onto the library's result classes.
#ifndef VXPNG_SPNG_ERRORS_H
#define VXPNG_SPNG_ERRORS_H

#include <spng.h>

namespace vxpng {

// A libspng context whose allocations, zlib's included, go through
// wrappers that note a failure on the calling thread: libspng reports
// zlib's Z_MEM_ERROR as a damaged stream, so the failure is taken from
// where it happened. Null when out of memory.
spng_ctx *new_spng_context(int flags);

// Forgets a failure noted on this thread; call before decoding.
void clear_allocation_failure();

// For the decoder: any libspng result other than SPNG_OK, after
// clear_allocation_failure and a decode on this thread.
int classify_decode_error(int spng_error);

} // namespace vxpng

#endif
