#include "png_chunks.h"

#include "png_support/png_support.h"

// The tools' tests hold datastreams as strings; the chunks themselves come
// from the library tests' png_support, which these convert to and from.
namespace {

std::string Text(const vxtest::bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

vxtest::bytes Bytes(const std::string& text) { return vxtest::bytes(text.begin(), text.end()); }

}  // namespace

std::string PngSignature() { return Text(vxtest::png_signature()); }

std::string PngChunkHead(const std::string& type, uint32_t length) {
  return Text(vxtest::chunk_head(type, length));
}

std::string PngChunk(const std::string& type, const std::string& data) {
  return Text(vxtest::encode_chunk(type, Bytes(data)));
}

std::string IhdrChunk(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type) {
  return PngChunk("IHDR", Text(vxtest::ihdr_data(width, height, bit_depth, color_type)));
}

std::string VxHeaderChunk() { return PngChunk("vxHD", Text(vxtest::header_data())); }

std::string Deflate(const std::string& raw) { return Text(vxtest::deflate(Bytes(raw))); }

std::string PlainPng(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type) {
  return Text(vxtest::plain_png(width, height, bit_depth, color_type));
}
