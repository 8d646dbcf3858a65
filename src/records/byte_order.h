// Little-endian field access by explicit byte assembly, independent of the
// host's byte order and of alignment.
#ifndef VXPNG_BYTE_ORDER_H
#define VXPNG_BYTE_ORDER_H

#include <cstdint>
#include <cstring>

namespace vxtools {

inline uint16_t LoadU16(const unsigned char* p) {
  // The bytes 34 12 (hex) give 0x1234.
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadU32(const unsigned char* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would run
  // into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float LoadF32(const unsigned char* p) {
  uint32_t bits = LoadU32(p);
  float f;
  // Copies the bit pattern without converting the value or breaking aliasing rules: the bytes 00
  // 00 80 3F give 1.0.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline void StoreU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void StoreU32(unsigned char* p, uint32_t v) {
  // 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void StoreF32(unsigned char* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  StoreU32(p, bits);
}

}  // namespace vxtools

#endif  // VXPNG_BYTE_ORDER_H
