// The library's byte- and row-level helpers on known bytes: sample byte
// order, row sizes, the Paeth predictor, the CRC and the chunk writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png_bytes.h"
#include "png_rows.h"
#include "vxpng.h"

namespace {

using bytes = std::vector<unsigned char>;

// Every expectation is stated as bytes in memory or as numbers, never as a
// number stored in the host's order, so the same assertions hold on any host.
TEST(ByteOrder, IntegersFromAndToKnownBytes)
{
    const unsigned char in[2] = {0x12, 0x34};
    EXPECT_EQ(vxpng::load_be16(in), 0x1234);
    EXPECT_EQ(vxpng::load_le16(in), 0x3412);
    unsigned char out[2];
    vxpng::store_be16(out, 0xabcd);
    EXPECT_EQ(bytes(out, out + 2), (bytes{0xab, 0xcd}));
    vxpng::store_le16(out, 0xabcd);
    EXPECT_EQ(bytes(out, out + 2), (bytes{0xcd, 0xab}));
}

// The word swap permutes byte pairs of memory: loading the word in the
// other byte order (a 64-bit byte reversal) commutes with it, so the bytes
// stored back are the same whichever order the host loads in.
TEST(ByteOrder, WordSwapIsTheSameOnEitherHostOrder)
{
    EXPECT_EQ(vxpng::swap_byte_pairs(0x0102030405060708u), 0x0201040306050807u);
    for (uint64_t word :
         {uint64_t(0x0102030405060708u), uint64_t(0xff00ee11dd22cc33u), uint64_t(0x8000000000000001u)}) {
        EXPECT_EQ(vxpng::swap_byte_pairs(__builtin_bswap64(word)),
                  __builtin_bswap64(vxpng::swap_byte_pairs(word)))
            << std::hex << word;
    }
}

// Every length through the eight-byte steps and the tail, in place and into
// another buffer: byte i of the result is byte i ^ 1 of the input. A pattern
// and its complement, so that every bit of every byte is seen as 0 and as 1.
TEST(ByteOrder, SampleSwapMovesEveryPairOfBytes)
{
    for (size_t run = 0; run < 2 * 18; run++) {
        const size_t n = run / 2 * 2;
        bytes in(n);
        for (size_t i = 0; i < n; i++) in[i] = static_cast<unsigned char>((7 * i + 1) ^ (run % 2 ? 0xff : 0));
        bytes expected(n);
        for (size_t i = 0; i < n; i++) expected[i] = in[i ^ 1];

        bytes copy(n, 0xee);
        vxpng::le16_samples_to_be(copy.data(), in.data(), n);
        EXPECT_EQ(copy, expected) << n << " bytes";
        bytes inplace = in;
        vxpng::be16_samples_to_le(inplace.data(), n);
        EXPECT_EQ(inplace, expected) << n << " bytes";
    }
}

TEST(ByteOrder, HostOrderSamplesToAndFromLittleEndian)
{
    const uint16_t values[3] = {0x1234, 0xabcd, 0x00ff};
    const bytes little = {0x34, 0x12, 0xcd, 0xab, 0xff, 0x00};

    bytes map(sizeof values);
    std::memcpy(map.data(), values, sizeof values); // as libspng hands them out
    vxpng::host16_samples_to_le(map.data(), map.size());
    EXPECT_EQ(map, little);

    bytes host(little.size());
    vxpng::le16_samples_to_host(host.data(), little.data(), little.size());
    uint16_t back[3];
    std::memcpy(back, host.data(), sizeof back);
    EXPECT_EQ(back[0], 0x1234);
    EXPECT_EQ(back[1], 0xabcd);
    EXPECT_EQ(back[2], 0x00ff);
}

TEST(RowBytes, PackedAndWideRowsAndInvalidPairs)
{
    struct row_case {
        uint32_t width;
        uint8_t color_type, bit_depth;
        uint64_t row_bytes;
    };
    const row_case cases[] = {
        {1, 0, 1, 1},
        {8, 0, 1, 1},
        {9, 0, 1, 2},
        {3, 0, 2, 1},
        {5, 0, 4, 3},
        {5, 3, 4, 3},
        {7, 3, 8, 7},
        {3, 2, 8, 9},
        {3, 2, 16, 18},
        {2, 4, 16, 8},
        {7, 6, 8, 28},
        {0xffffffffu, 6, 16, uint64_t(0xffffffffu) * 8},
        // Depths the colour type does not allow, and unknown colour types.
        {10, 2, 4, 0},
        {10, 3, 16, 0},
        {10, 0, 3, 0},
        {10, 1, 8, 0},
        {10, 5, 8, 0},
        {10, 7, 8, 0},
    };
    for (const row_case &c : cases) {
        EXPECT_EQ(vxpng_row_bytes(c.width, c.color_type, c.bit_depth), c.row_bytes)
            << c.width << " pixels, colour type " << int(c.color_type) << ", depth " << int(c.bit_depth);
    }
}

TEST(RowBytes, FilterDistanceIsWholePixelsAtLeastOne)
{
    EXPECT_EQ(vxpng::filter_bpp_of(0, 1), 1u);
    EXPECT_EQ(vxpng::filter_bpp_of(3, 4), 1u);
    EXPECT_EQ(vxpng::filter_bpp_of(0, 16), 2u);
    EXPECT_EQ(vxpng::filter_bpp_of(2, 8), 3u);
    EXPECT_EQ(vxpng::filter_bpp_of(4, 16), 4u);
    EXPECT_EQ(vxpng::filter_bpp_of(6, 16), 8u);
}

// Against the predictor as ISO/IEC 15948 (9.4) writes it, for every input.
TEST(Paeth, MatchesTheStandardsDefinitionEverywhere)
{
    for (int a = 0; a < 256; a++) {
        for (int b = 0; b < 256; b++) {
            for (int c = 0; c < 256; c++) {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int expected = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                if (int(vxpng::paeth_predict(unsigned(a), unsigned(b), unsigned(c))) != expected) {
                    FAIL() << "a " << a << ", b " << b << ", c " << c;
                }
            }
        }
    }
}

TEST(Chunks, CrcAndChunkBytes)
{
    const unsigned char iend[4] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(vxpng::crc_update(vxpng::crc_start(), iend, 4), 0xae426082u);
    EXPECT_EQ(vxpng::crc_update(vxpng::crc_update(vxpng::crc_start(), iend, 1), iend + 1, 3), 0xae426082u);
    EXPECT_EQ(vxpng::crc_update(0x12345678u, nullptr, 0), 0x12345678u);

    bytes out;
    auto put = [&out](const unsigned char *p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
    };
    ASSERT_TRUE(vxpng::write_chunk(put, "IEND", {}));
    EXPECT_EQ(out, (bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82}));

    // Pieces, empty ones included, make the same chunk as their concatenation.
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    out.clear();
    ASSERT_TRUE(vxpng::write_chunk(put, "vxRC", {{data, 5}}));
    const bytes whole = out;
    out.clear();
    ASSERT_TRUE(vxpng::write_chunk(put, "vxRC", {{data, 1}, {nullptr, 0}, {data + 1, 4}}));
    EXPECT_EQ(out, whole);
    EXPECT_EQ(whole.size(), vxpng::chunk_overhead + 5);
}

} // namespace
