/*
 * Builds PNG data in memory from the inside out: numbers go into chunk heads, heads and data into
 * whole chunks, and chunks into a complete image. That path ends in plain_png, which fills rows
 * with a fixed pattern, compresses them and appends the chunks to the signature in the order PNG
 * requires. Two more functions move whole files between disk and memory and return false when that
 * fails.
 */
#include "png_support/png_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zlib.h>

namespace vxtest {

namespace {

void put_be32(bytes &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

} // namespace

bytes png_signature() { return bytes{137, 80, 78, 71, 13, 10, 26, 10}; }

uint32_t be32(const unsigned char *p)
{
    // The casts come before the shifts because an unsigned char promotes to int, where a top byte
    // of 0x80 or more would overflow when shifted by 24.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bytes chunk_head(const std::string &type, uint32_t length)
{
    bytes out;
    put_be32(out, length);
    out.insert(out.end(), type.begin(), type.end());
    return out;
}

bytes encode_chunk(const std::string &type, const bytes &data)
{
    bytes out = chunk_head(type, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // A chunk's CRC covers its type and data but not the length field, so it is not simply run
    // over out.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(type.data()), uInt(type.size()));
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size())); // a null buffer would restart the CRC
    put_be32(out, uint32_t(crc));
    return out;
}

bytes ihdr_data(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type)
{
    bytes out;
    put_be32(out, width);
    put_be32(out, height);
    out.push_back(bit_depth);
    out.push_back(color_type);
    out.insert(out.end(), 3, 0); // deflate, adaptive filtering, no interlace
    return out;
}

bytes header_data(unsigned char version) { return bytes{'V', 'X', 'P', 'N', 'G', version}; }

bytes deflate(const bytes &raw)
{
    // size goes in as the room in out and comes back as the bytes written, hence the resize below.
    uLongf size = compressBound(uLong(raw.size()));
    bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

bytes plain_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type)
{
    const unsigned channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
    // Bits round up to whole bytes: 5 grey pixels of 4 bits are 20 bits, and (20 + 7) / 8 gives 3.
    const size_t row_bytes = (size_t(width) * channels * bit_depth + 7) / 8;
    bytes rows;
    rows.reserve((row_bytes + 1) * height);
    for (uint32_t y = 0; y < height; y++) {
        rows.push_back(0); // filter None
        for (size_t x = 0; x < row_bytes; x++)
            rows.push_back(static_cast<unsigned char>(x * 37 + y * 11 + 5));
    }
    bytes out = png_signature();
    const auto put = [&out](const std::string &type, const bytes &data) {
        const bytes c = encode_chunk(type, data);
        out.insert(out.end(), c.begin(), c.end());
    };
    put("IHDR", ihdr_data(width, height, bit_depth, color_type));
    if (color_type == 3) {
        // Every index of the bit depth has its entry.
        bytes palette;
        const unsigned entries = 1u << bit_depth;
        // Spreads the greys evenly from 0 to 255: a bit depth of 2 gives 0, 85, 170 and 255.
        for (unsigned i = 0; i < entries; i++)
            palette.insert(palette.end(), 3, static_cast<unsigned char>(i * 255 / (entries - 1)));
        put("PLTE", palette);
    }
    put("IDAT", deflate(rows));
    put("IEND", {});
    return out;
}

bool try_read_file(const std::string &path, bytes *data)
{
    data->clear();
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool try_write_file(const std::string &path, const bytes &data)
{
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    // Closing flushes what is still buffered, so the one check after it covers opening, writing
    // and flushing.
    out.close();
    return !out.fail();
}

} // namespace vxtest
