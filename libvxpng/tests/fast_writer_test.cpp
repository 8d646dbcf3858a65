// The writer's levels: every level gives a PNG that libpng and libspng
// decode to the written samples, on pictures large enough for several
// compressor batches and IDAT chunks, with rows that favour each filter.
#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <set>

#include "png_rows.h"
#include "support.h"

using namespace vxtest;

namespace {

// libspng's decoding in the map layout (16-bit samples little-endian).
bool libspng_decode(const bytes &png, bytes *map)
{
    spng_ctx *ctx = spng_ctx_new(0);
    if (!ctx) return false;
    size_t size = 0;
    // Each step runs only if the one before succeeded, so size is used only once libspng has set
    // it. SPNG_FMT_PNG keeps the file's own colour type and depth, which lets the result be
    // compared with the written map byte for byte.
    bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0;
    if (ok) {
        map->assign(size, 0);
        ok = spng_decode_image(ctx, map->data(), size, SPNG_FMT_PNG, 0) == 0;
    }
    // libspng gives 16-bit samples in the host's order.
    spng_ihdr ihdr{};
    if (ok && spng_get_ihdr(ctx, &ihdr) == 0 && ihdr.bit_depth == 16)
        vxpng::host16_samples_to_le(map->data(), map->size());
    spng_ctx_free(ctx);
    return ok;
}

// Flat rows, ramps across, ramps down and noise, in bands.
bytes banded_picture(uint32_t width, uint32_t height, unsigned bytes_per_pixel)
{
    const size_t row = size_t(width) * bytes_per_pixel;
    bytes map(row * height);
    const bytes noise = pattern(map.size(), 5);
    for (uint32_t y = 0; y < height; y++) {
        for (size_t x = 0; x < row; x++) {
            unsigned char v = 0;
            // Bands are 16 rows high and repeat every 64: row 40 gives 40 / 16 = 2, a ramp down.
            // There each byte is 5 more than the one above, modulo 256, which suits the Up filter.
            // The noise band varies only the low four bits before x is added.
            switch ((y / 16) % 4) {
            case 0: v = 0x40; break;
            case 1: v = static_cast<unsigned char>(x * 3); break;
            case 2: v = static_cast<unsigned char>(y * 5 + x / 7); break;
            case 3: v = static_cast<unsigned char>((noise[y * row + x] & 0x0f) + x); break;
            }
            map[y * row + x] = v;
        }
    }
    return map;
}

// bytes_per_pixel is given by hand and must agree with the other two: colour type 2 at 16 bits has
// three samples of two bytes, so 6.
struct level_case {
    int level;
    uint8_t color_type, bit_depth;
    unsigned bytes_per_pixel;
};

class WriterLevels : public ::testing::TestWithParam<level_case> {};

TEST_P(WriterLevels, LibpngAndLibspngReadTheSamplesBack)
{
    const level_case c = GetParam();
    // From 371,000 bytes of samples at one byte a pixel to 2,968,000 at eight.
    const uint32_t width = 700, height = 530;
    const bytes map = banded_picture(width, height, c.bytes_per_pixel);
    vxpng_picture pic{};
    pic.width = width;
    pic.height = height;
    pic.bit_depth = c.bit_depth;
    pic.color_type = c.color_type;
    pic.map = map.data();

    FILE *out = temp_stream();
    ASSERT_NE(out, nullptr);
    const bytes env = pattern(8, 2);
    const vxpng_record record{5, 8, env.data()};
    ASSERT_EQ(vxpng_write_png_level(out, &pic, &record, 1, c.level), VXPNG_OK);
    ASSERT_EQ(std::fflush(out), 0);
    // The position after writing is the file's length; the stream is then rewound to read it back.
    bytes file(size_t(std::ftell(out)));
    std::rewind(out);
    ASSERT_EQ(std::fread(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);

    reference ref;
    ASSERT_TRUE(referee_decode(file, &ref));
    EXPECT_TRUE(ref.map == map);
    bytes spng_map;
    ASSERT_TRUE(libspng_decode(file, &spng_map));
    EXPECT_TRUE(spng_map == map);
    // The library's own reader must agree with both outside decoders, and also find the one record
    // written.
    loaded in(file);
    ASSERT_EQ(in.rc, VXPNG_OK);
    EXPECT_TRUE(bytes(in.png.map, in.png.map + in.png.map_size) == map);
    EXPECT_EQ(in.png.record_count, 1u);
}

const level_case level_cases[] = {
    {0, 0, 16, 2}, {1, 0, 16, 2}, {2, 0, 16, 2}, {3, 0, 16, 2}, {1, 0, 8, 1},
    {1, 2, 8, 3},  {1, 6, 8, 4},  {2, 2, 16, 6}, {3, 6, 16, 8}, {0, 4, 8, 2},
};

INSTANTIATE_TEST_SUITE_P(Levels, WriterLevels, ::testing::ValuesIn(level_cases),
                         [](const ::testing::TestParamInfo<level_case> &info) {
                             // Test names must be unique, so no two rows may share level, colour
                             // type and depth. The row {1, 2, 8, 3} becomes level1_type2_depth8.
                             const level_case &c = info.param;
                             return "level" + std::to_string(c.level) + "_type" +
                                    std::to_string(c.color_type) + "_depth" + std::to_string(c.bit_depth);
                         });

// The file vxpng_write_png_level writes, and the filter byte of each row
// in it.
bool write_and_read_filters(const vxpng_picture &pic, int level, std::vector<unsigned> *filters)
{
    FILE *out = temp_stream();
    if (!out) return false;
    const bool written =
        vxpng_write_png_level(out, &pic, nullptr, 0, level) == VXPNG_OK && std::fflush(out) == 0;
    bytes file(written ? size_t(std::ftell(out)) : 0);
    std::rewind(out);
    const bool read = std::fread(file.data(), 1, file.size(), out) == file.size();
    std::fclose(out);
    if (!written || !read) return false;
    bytes stream;
    for (const chunk &c : split(file))
        if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
    const size_t raw_row = size_t(vxpng_row_bytes(pic.width, pic.color_type, pic.bit_depth)) + 1;
    bytes raw(raw_row * pic.height);
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, stream.data(), uLong(stream.size())) != Z_OK || size != raw.size())
        return false;
    filters->clear();
    for (uint32_t y = 0; y < pic.height; y++) filters->push_back(raw[y * raw_row]);
    return true;
}

// Few sample values: ten bits of noise in the top of 16, the low byte
// taking four values, as a speckle reference's.
bytes few_values_picture(uint32_t width, uint32_t height)
{
    const bytes noise = pattern(size_t(width) * height * 2, 11);
    bytes map(noise.size());
    for (size_t i = 0; i < map.size(); i += 2) {
        map[i] = static_cast<unsigned char>(noise[i] & 0xC0);
        map[i + 1] = noise[i + 1];
    }
    return map;
}

// Bands of five rows of two kinds: one noisy row repeated (Up zeroes
// it, Sub does not), and rows that each walk up by zero or one from the
// left (Sub leaves one bit a byte, Up noise).
bytes two_kinds_picture(uint32_t width, uint32_t height)
{
    const bytes noise = pattern(size_t(width) * (height + 1), 13);
    bytes map(size_t(width) * height);
    for (uint32_t y = 0; y < height; y++) {
        unsigned char walk = noise[size_t(width) * height + y % width];
        for (uint32_t x = 0; x < width; x++) {
            const size_t i = size_t(y) * width + x;
            walk = static_cast<unsigned char>(walk + (noise[i] & 1));
            map[i] = (y / 5) % 2 ? noise[x] : walk;
        }
    }
    return map;
}

struct filter_case {
    const char *name;
    bool two_kinds; // else few values
    int level;
    bool one_filter; // every row the same filter
};

class WriterFilters : public ::testing::TestWithParam<filter_case> {};

// Rows that favour different filters keep a choice per row above level 0;
// few sample values code smallest with one filter for all rows.
TEST_P(WriterFilters, EachPictureGetsTheWayThatSuitsIt)
{
    const filter_case c = GetParam();
    const uint32_t width = 640, height = 640;
    const bytes map = c.two_kinds ? two_kinds_picture(width, height) : few_values_picture(width, height);
    vxpng_picture pic{};
    pic.width = width;
    pic.height = height;
    pic.bit_depth = c.two_kinds ? 8 : 16;
    pic.color_type = 0;
    pic.map = map.data();
    std::vector<unsigned> filters;
    ASSERT_TRUE(write_and_read_filters(pic, c.level, &filters));
    const std::set<unsigned> used(filters.begin(), filters.end());
    if (c.one_filter) EXPECT_EQ(used.size(), 1u);
    else EXPECT_GT(used.size(), 1u);
}

const filter_case filter_cases[] = {
    {"two_kinds_level0", true, 0, true},   {"two_kinds_level1", true, 1, false},
    {"two_kinds_level2", true, 2, false},  {"few_values_level0", false, 0, true},
    {"few_values_level1", false, 1, true}, {"few_values_level2", false, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriterFilters, ::testing::ValuesIn(filter_cases),
                         [](const ::testing::TestParamInfo<filter_case> &info) { return info.param.name; });

// The picture is valid, so only the level can be refused: -1 and 4 lie just outside the 0 to 3
// used above.
TEST(WriterLevels, LevelsOutsideTheRangeAreRefused)
{
    const bytes map(16, 0);
    vxpng_picture pic{};
    pic.width = 4;
    pic.height = 4;
    pic.bit_depth = 8;
    pic.color_type = 0;
    pic.map = map.data();
    FILE *out = temp_stream();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(vxpng_write_png_level(out, &pic, nullptr, 0, -1), VXPNG_EARG);
    EXPECT_EQ(vxpng_write_png_level(out, &pic, nullptr, 0, 4), VXPNG_EARG);
    // Refusal must come before the first byte is written.
    EXPECT_EQ(std::ftell(out), 0);
    std::fclose(out);
}

} // namespace
