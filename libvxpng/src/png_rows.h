// Row-level helpers shared by the readers and the writers: the size of a
// row, the byte order of 16-bit samples and the Paeth predictor
// (ISO/IEC 15948, 7.2, 9.2 and 9.4).
#ifndef VXPNG_PNG_ROWS_H
#define VXPNG_PNG_ROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "png_bytes.h"

namespace vxpng {

// Bits of one pixel; 0 for an invalid colour type.
inline unsigned pixel_bits_of(uint8_t color_type, uint8_t bit_depth)
{
    return channels_of(color_type) * bit_depth;
}

// Bits of one row of width pixels, the filter byte left out. Rows of
// fewer than 8 bits per pixel end with unused bits up to the byte boundary.
inline uint64_t row_bits_of(uint32_t width, uint8_t color_type, uint8_t bit_depth)
{
    return uint64_t(width) * pixel_bits_of(color_type, bit_depth);
}

// Bytes of one row: the reference map's row and the filtered row alike.
inline uint64_t row_bytes_of(uint32_t width, uint8_t color_type, uint8_t bit_depth)
{
    return (row_bits_of(width, color_type, bit_depth) + 7) / 8;
}

// The filters' distance to the corresponding byte of the pixel to the left:
// bytes per complete pixel, 1 below 8 bits per pixel.
inline unsigned filter_bpp_of(uint8_t color_type, uint8_t bit_depth)
{
    const unsigned bits = pixel_bits_of(color_type, bit_depth);
    return bits < 8 ? 1 : bits / 8;
}

// Clears the unused low bits at the end of a packed row, which PNG leaves
// unspecified; the map has them zero.
inline void clear_row_padding(unsigned char *row, uint64_t row_bytes, uint64_t row_bits)
{
    const unsigned used = static_cast<unsigned>(row_bits % 8);
    if (used) row[row_bytes - 1] &= static_cast<unsigned char>(0xff00u >> used);
}

// Swaps the two bytes of each 16-bit pair in a 64-bit word. The pairs are
// the same byte pairs in memory whichever order the word was loaded in, so
// a word loaded with memcpy and stored back gives the same bytes on any host.
constexpr uint64_t swap_byte_pairs(uint64_t x)
{
    return ((x >> 8) & 0x00ff00ff00ff00ffu) | ((x << 8) & 0xff00ff00ff00ff00u);
}

// Reverses the byte order of every 16-bit sample of n bytes (n even) from
// in to out, which may be the same buffer: big-endian samples become
// little-endian ones and back. Bytes are moved, never read as numbers, so
// the result does not depend on the host; eight bytes go at a time.
inline void swap_sample_bytes(unsigned char *out, const unsigned char *in, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = swap_byte_pairs(word);
        std::memcpy(out + i, &word, 8);
    }
    for (; i + 1 < n; i += 2) {
        const unsigned char first = in[i];
        out[i] = in[i + 1];
        out[i + 1] = first;
    }
}

// PNG's big-endian samples to the map's little-endian ones, in place.
inline void be16_samples_to_le(unsigned char *samples, size_t n) { swap_sample_bytes(samples, samples, n); }

// The map's little-endian samples to PNG's big-endian ones.
inline void le16_samples_to_be(unsigned char *out, const unsigned char *in, size_t n)
{
    swap_sample_bytes(out, in, n);
}

// Samples in the host's order (as libspng hands them out) to little-endian,
// in place.
inline void host16_samples_to_le(unsigned char *samples, size_t n)
{
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint16_t v;
        std::memcpy(&v, samples + i, 2);
        store_le16(samples + i, v);
    }
}

// Little-endian samples to the host's order (as libspng takes them).
inline void le16_samples_to_host(unsigned char *out, const unsigned char *in, size_t n)
{
    for (size_t i = 0; i + 1 < n; i += 2) {
        const uint16_t v = load_le16(in + i);
        std::memcpy(out + i, &v, 2);
    }
}

// The Paeth predictor of a byte from the bytes to its left (a), above (b)
// and upper left (c): whichever is nearest to a + b - c, ties to a, then b.
// Branch-free, since the choice depends on the data and a branch would
// mispredict about half the time.
inline unsigned paeth_predict(unsigned a, unsigned b, unsigned c)
{
    // p = a + b - c; pa = |p - a| = |b - c|, pb = |a - c|, pc = |a + b - 2c|.
    const int ib = int(b) - int(c), ia = int(a) - int(c);
    const int pa = ib < 0 ? -ib : ib;
    const int pb = ia < 0 ? -ia : ia;
    const int s = ia + ib;
    const int pc = s < 0 ? -s : s;
    const unsigned use_bc = 0u - unsigned(pa > pb || pa > pc);
    const unsigned use_c = 0u - unsigned(pb > pc);
    const unsigned bc = (b & ~use_c) | (c & use_c);
    return (a & ~use_bc) | (bc & use_bc);
}

} // namespace vxpng

#endif
