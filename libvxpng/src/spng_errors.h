// Maps libspng's error codes onto the library's result classes.
#ifndef VXPNG_SPNG_ERRORS_H
#define VXPNG_SPNG_ERRORS_H

namespace vxpng {

// For the decoder: any libspng result other than SPNG_OK. Clear errno
// before the libspng call that decodes, so that zlib running out of memory
// is told from a damaged stream.
int classify_decode_error(int spng_error);

} // namespace vxpng

#endif
