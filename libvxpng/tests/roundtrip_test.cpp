// Pictures of every colour type and bit depth through the writer and back.
#include <gtest/gtest.h>

#include <tuple>

#include "support.h"

using namespace vxtest;

namespace {

struct format {
    uint8_t color_type, bit_depth, channels;
};

const format formats[] = {
    {0, 1, 1}, {0, 2, 1}, {0, 4, 1}, {0, 8, 1}, {0, 16, 1}, {2, 8, 3}, {2, 16, 3}, {3, 1, 1},
    {3, 2, 1}, {3, 4, 1}, {3, 8, 1}, {4, 8, 2}, {4, 16, 2}, {6, 8, 4}, {6, 16, 4},
};

// Records of the catalogue's sizes, an empty one and a reserved one.
struct record_set {
    bytes device = pattern(180, 1);
    bytes env = pattern(8, 2);
    bytes reserved = pattern(30, 3);
    std::vector<vxpng_record> list{
        {0, 180, device.data()}, {200, 30, reserved.data()}, {13, 0, nullptr}, {5, 8, env.data()}};
};

class RoundTrip : public ::testing::TestWithParam<std::tuple<format, int>> {};

TEST_P(RoundTrip, MapHeaderAndRecordsSurvive)
{
    const format f = std::get<0>(GetParam());
    const uint8_t interlace = uint8_t(std::get<1>(GetParam()));
    // Odd sizes: packed rows end in unused bits and every Adam7 pass is uneven.
    const uint32_t width = 13, height = 11;
    const unsigned bpp = unsigned(f.channels) * f.bit_depth;
    const uint32_t row_bytes = (width * bpp + 7) / 8;
    bytes map = pattern(size_t(row_bytes) * height, f.color_type * 100u + f.bit_depth);
    clear_padding(map, width, height, bpp);
    const bytes palette = pattern(3 * 256, 7);

    vxpng_picture pic{};
    pic.width = width;
    pic.height = height;
    pic.bit_depth = f.bit_depth;
    pic.color_type = f.color_type;
    pic.interlace = interlace;
    pic.map = map.data();
    // A full palette for the depth, so that every index in the pattern is valid.
    pic.palette = palette.data();
    pic.palette_entries = 1u << (f.bit_depth < 8 ? f.bit_depth : 8);

    record_set records;
    int rc = -100;
    const bytes file = write_png(pic, records.list, &rc);
    ASSERT_EQ(rc, VXPNG_OK);

    loaded in(file);
    ASSERT_EQ(in.rc, VXPNG_OK) << vxpng_strerror(in.rc);
    EXPECT_EQ(in.png.width, width);
    EXPECT_EQ(in.png.height, height);
    EXPECT_EQ(in.png.bit_depth, f.bit_depth);
    EXPECT_EQ(in.png.color_type, f.color_type);
    EXPECT_EQ(in.png.channels, f.channels);
    EXPECT_EQ(in.png.interlace, interlace);
    EXPECT_EQ(in.png.row_bytes, row_bytes);
    EXPECT_EQ(vxpng_row_bytes(width, f.color_type, f.bit_depth), row_bytes);
    EXPECT_EQ(in.png.map_size, uint64_t(row_bytes) * height);
    EXPECT_EQ(in.png.format_version, 1u);
    EXPECT_EQ(in.png.record_count, 3u);
    ASSERT_NE(in.png.map, nullptr);
    EXPECT_EQ(bytes(in.png.map, in.png.map + in.png.map_size), map);

    bytes got(180);
    EXPECT_EQ(get_chunk_info(&in.png, 0, got.data(), 180), VXPNG_OK);
    EXPECT_EQ(got, records.device);
    got.assign(8, 0);
    EXPECT_EQ(get_chunk_info(&in.png, 5, got.data(), 8), VXPNG_OK);
    EXPECT_EQ(got, records.env);
    unsigned char none = 0;
    EXPECT_EQ(get_chunk_info(&in.png, 13, &none, 0), VXPNG_OK);
    EXPECT_EQ(get_chunk_info(&in.png, 1, got.data(), 8), VXPNG_ENOREC);

    // An independent decoder agrees, so the writer's byte order and
    // packing are the standard ones and not merely self-consistent.
    reference ref;
    ASSERT_TRUE(referee_decode(file, &ref));
    EXPECT_EQ(ref.map, map);
}

std::string format_name(const ::testing::TestParamInfo<std::tuple<format, int>> &info)
{
    const format f = std::get<0>(info.param);
    return "type" + std::to_string(f.color_type) + "_depth" + std::to_string(f.bit_depth) +
           (std::get<1>(info.param) ? "_adam7" : "_plain");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(formats), ::testing::Values(0, 1)),
                         format_name);

// PNG leaves the unused bits at the end of a packed row unspecified; the
// map has them zero whatever the file holds.
TEST(RoundTripPadding, UnusedRowBitsReadAsZero)
{
    for (uint8_t interlace : {0, 1}) {
        const uint32_t width = 5, height = 3; // 5 one-bit pixels: 3 unused bits a row
        bytes map(height, 0xff);
        vxpng_picture pic{};
        pic.width = width;
        pic.height = height;
        pic.bit_depth = 1;
        pic.color_type = 0;
        pic.interlace = interlace;
        pic.map = map.data();
        int rc = -100;
        const bytes file = write_png(pic, {}, &rc);
        ASSERT_EQ(rc, VXPNG_OK);
        loaded in(file);
        ASSERT_EQ(in.rc, VXPNG_OK);
        EXPECT_EQ(bytes(in.png.map, in.png.map + in.png.map_size), bytes(height, 0xf8))
            << "interlace " << int(interlace);
    }
}

} // namespace
