// Byte-level helpers shared by the reader, the writer and the probe:
// big- and little-endian integers, chunk type names, chunk CRCs and the
// chunk writer (ISO/IEC 15948).
#ifndef VXPNG_PNG_BYTES_H
#define VXPNG_PNG_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "vxpng.h"

namespace vxpng {

constexpr unsigned char png_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// PNG limits a chunk's data length to 2^31 - 1 bytes.
constexpr uint32_t max_chunk_length = 0x7fffffffu;

// Length, type and CRC fields around the chunk data.
constexpr size_t chunk_overhead = 12;

// IHDR's data: width, height, bit depth, colour type, compression, filter
// and interlace methods.
constexpr uint32_t ihdr_length = 13;

// The header chunk: "VXPNG" followed by the format version byte.
constexpr unsigned char header_magic[5] = {'V', 'X', 'P', 'N', 'G'};
constexpr uint32_t header_length = sizeof header_magic + 1;

// Record identifiers below this are catalogue records; the rest are reserved.
constexpr unsigned catalogue_ids = VXPNG_RECORD_COUNT;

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

inline uint16_t load_be16(const unsigned char *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline void store_be16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline uint16_t load_le16(const unsigned char *p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }

inline void store_le16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline bool type_is(const unsigned char *type, const char *name) { return std::memcmp(type, name, 4) == 0; }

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

// Running CRC over type and data, as PNG defines it: the CRC-32 of zlib and
// gzip, computed by ISA-L where the library is built with it (carry-less
// multiplication where the CPU has it), by zlib otherwise. Every CRC in the
// library goes through here. Start from crc_start().
uint32_t crc_update(uint32_t crc, const unsigned char *p, size_t len);

inline uint32_t crc_start() { return 0; }

// A piece of a chunk's data; the data is the pieces in order.
struct chunk_piece {
    const void *data; // may be null when size is 0
    size_t size;
};

// Writes one chunk (length, type, data, CRC) through put(const unsigned
// char *, size_t) -> bool, which is never called for an empty piece.
// Returns false as soon as put does. The data must fit max_chunk_length.
template <typename Put> bool write_chunk(Put &&put, const char *type, std::initializer_list<chunk_piece> data)
{
    size_t length = 0;
    for (const chunk_piece &piece : data) length += piece.size;
    unsigned char head[8];
    store_be32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = crc_update(crc_start(), head + 4, 4);
    for (const chunk_piece &piece : data)
        crc = crc_update(crc, static_cast<const unsigned char *>(piece.data), piece.size);
    unsigned char tail[4];
    store_be32(tail, crc);
    if (!put(head, size_t(8))) return false;
    for (const chunk_piece &piece : data) {
        if (piece.size && !put(static_cast<const unsigned char *>(piece.data), piece.size)) return false;
    }
    return put(tail, size_t(4));
}

} // namespace vxpng

#endif
