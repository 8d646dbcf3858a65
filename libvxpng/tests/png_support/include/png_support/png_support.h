// PNG datastreams chunk by chunk and whole files as bytes, for the
// library's tests and the tools' (tests/): one implementation of each. It
// asserts nothing; the callers' helpers report a failure as their tests
// need.
#ifndef VXPNG_TEST_PNG_SUPPORT_H
#define VXPNG_TEST_PNG_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "vxpng.h"

namespace vxtest {

using bytes = std::vector<unsigned char>;

// The 8-byte PNG signature.
bytes png_signature();
// A big-endian 32-bit number at p.
uint32_t be32(const unsigned char *p);
// One whole chunk: length, type, data and a correct CRC.
bytes encode_chunk(const std::string &type, const bytes &data);
// Only a chunk's length field and type, with any declared length.
bytes chunk_head(const std::string &type, uint32_t length);
// IHDR's data: the size, bit depth and colour type given; deflate, adaptive
// filtering, no interlace.
bytes ihdr_data(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type);
// vxHD's data: the magic and a format version.
bytes header_data(unsigned char version = VXPNG_FORMAT_VERSION);
// raw as a zlib stream at the highest level; throws std::runtime_error
// when zlib fails.
bytes deflate(const bytes &raw);
// A PNG without annotation, for tests that need one of a given kind: IHDR
// (no interlace), for colour type 3 a PLTE of 2^bit_depth grey entries, one
// IDAT of unfiltered rows whose samples change from pixel to pixel, IEND.
bytes plain_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type);

// The whole file at a UTF-8 path; false when it cannot be opened or read.
bool try_read_file(const std::string &path, bytes *data);
// data as the whole file at a UTF-8 path; false when it cannot be written.
bool try_write_file(const std::string &path, const bytes &data);

} // namespace vxtest

#endif
