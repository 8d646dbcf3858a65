// Hand-made PNG datastreams, chunk by chunk, for inputs the library's
// writer refuses to produce (absurd sizes, lying length fields): the
// tools' tests' string form of png_support/png_support.h.
#ifndef VXPNG_TEST_PNG_CHUNKS_H
#define VXPNG_TEST_PNG_CHUNKS_H

#include <cstdint>
#include <string>

std::string PngSignature();
// A whole chunk: length, type, data and a correct CRC.
std::string PngChunk(const std::string& type, const std::string& data);
// Only the length field and type of a chunk, with any declared length.
std::string PngChunkHead(const std::string& type, uint32_t length);
std::string IhdrChunk(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type);
// A well-formed vxHD of the current format version.
std::string VxHeaderChunk();
// zlib-compressed `raw`.
std::string Deflate(const std::string& raw);
// A PNG without annotation of the kind given (png_support's plain_png).
std::string PlainPng(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type);

#endif  // VXPNG_TEST_PNG_CHUNKS_H
