// Byte-level helpers shared by the reader, the writer and the probe:
// big-endian integers, chunk type names and chunk CRCs (ISO/IEC 15948).
#ifndef VXPNG_PNG_BYTES_H
#define VXPNG_PNG_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <zlib.h>

namespace vxpng {

constexpr unsigned char png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// PNG limits a chunk's data length to 2^31 - 1 bytes.
constexpr uint32_t max_chunk_length = 0x7fffffffu;

// Length, type and CRC fields around the chunk data.
constexpr size_t chunk_overhead = 12;

// The header chunk: "VXPNG" followed by the format version byte.
constexpr unsigned char header_magic[5] = {'V', 'X', 'P', 'N', 'G'};
constexpr uint32_t header_length = 6;

// Record identifiers below this are catalogue records; the rest are reserved.
constexpr unsigned catalogue_ids = 14;

// Samples per pixel for a PNG colour type; 0 for an invalid type.
inline unsigned channels_of(uint8_t color_type)
{
    switch (color_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    }
    return 0;
}

// Bit depths PNG allows for each colour type.
inline bool depth_allowed(uint8_t color_type, uint8_t depth)
{
    switch (color_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    }
    return false;
}

inline uint32_t load_be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline bool type_is(const unsigned char *type, const char *name)
{
    return std::memcmp(type, name, 4) == 0;
}

// Chunk type bytes are restricted to ASCII letters.
inline bool type_valid(const unsigned char *type)
{
    for (int i = 0; i < 4; i++) {
        unsigned char c = type[i] & 0xdfu;
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

inline bool is_annotation_type(const unsigned char *type)
{
    return type_is(type, "vxHD") || type_is(type, "vxRC");
}

// Running CRC over type and data, as PNG defines it. len fits in uInt
// because chunk lengths never exceed max_chunk_length. zlib restarts the
// CRC when given a null buffer, so empty pieces are skipped.
inline uint32_t crc_update(uint32_t crc, const unsigned char *p, size_t len)
{
    if (!len) return crc;
    return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(len)));
}

inline uint32_t crc_start()
{
    return static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
}

} // namespace vxpng

#endif
