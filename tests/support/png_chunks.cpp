/*
 * Builds PNG pieces as byte strings for callers to join. Whole chunks go through one function that
 * adds length and CRC, whereas a bare chunk head takes its length unchecked. Compression is
 * separate, so callers choose what to wrap.
 */
#include "png_chunks.h"

#include <zlib.h>

#include <stdexcept>

#include "vxpng.h"

namespace {

std::string Be32(uint32_t v) {
  // Most significant byte first, as PNG requires: 13 becomes 00 00 00 0D.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

}  // namespace

std::string PngSignature() { return std::string("\x89PNG\r\n\x1a\n", 8); }

std::string PngChunkHead(const std::string& type, uint32_t length) { return Be32(length) + type; }

std::string PngChunk(const std::string& type, const std::string& data) {
  // The CRC covers type and data but not the length field.
  const std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Be32(static_cast<uint32_t>(data.size())) + body + Be32(static_cast<uint32_t>(crc));
}

std::string IhdrChunk(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type) {
  std::string data = Be32(width) + Be32(height);
  data += static_cast<char>(bit_depth);
  data += static_cast<char>(color_type);
  data += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
  return PngChunk("IHDR", data);
}

std::string VxHeaderChunk() {
  return PngChunk("vxHD", std::string("VXPNG") + static_cast<char>(VXPNG_FORMAT_VERSION));
}

std::string Deflate(const std::string& raw) {
  // Worst-case size for the buffer; compress2 replaces it with the real one, hence the resize
  // below.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}
