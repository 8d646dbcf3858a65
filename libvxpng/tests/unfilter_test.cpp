// The de-filter variants (portable, and SSE2 and AVX2 where this CPU has
// them) against PNG's definition, byte by byte: every filter and pixel
// size, row lengths around the vector widths, the first row, blocks of
// rows whose filters change (the grouped Average and Paeth rows, and the
// runs of Sub, Up and Average rebuilt together in 8-bit lanes), and a bad
// filter type stopping a block at its row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_rows.h"
#include "support.h"
#include "unfilter.h"

using namespace vxtest;

namespace {

// Rows rebuilt one byte at a time from the definition; raw rows have their
// filter byte first. False at a filter type outside 0-4.
bool reference(std::vector<unsigned char> &map, const bytes &raw, size_t rows, size_t n, unsigned bpp)
{
    map.assign(rows * n, 0);
    for (size_t y = 0; y < rows; y++) {
        const unsigned f = raw[y * (n + 1)];
        if (f > 4) return false;
        for (size_t i = 0; i < n; i++) {
            unsigned char *row = &map[y * n];
            const unsigned a = i >= bpp ? row[i - bpp] : 0;
            const unsigned b = y ? row[i - n] : 0;
            const unsigned c = y && i >= bpp ? row[i - n - bpp] : 0;
            const unsigned p = f == 1   ? a
                               : f == 2 ? b
                               : f == 3 ? (a + b) / 2
                               : f == 4 ? vxpng::paeth_predict(a, b, c)
                                        : 0;
            row[i] = static_cast<unsigned char>(raw[y * (n + 1) + 1 + i] + p);
        }
    }
    return true;
}

const std::vector<unsigned> pixel_sizes = {1, 2, 3, 4, 6, 8};

std::vector<size_t> lengths(unsigned bpp)
{
    std::vector<size_t> out;
    for (size_t pixels : {1, 2, 3, 5, 7, 8, 9, 11, 15, 16, 17, 31, 32, 33, 47, 48, 65, 100, 257})
        out.push_back(pixels * bpp);
    return out;
}

TEST(Unfilter, EveryVariantRebuildsEveryFilterAsDefined)
{
    size_t count = 0;
    const vxpng::unfilter_variant *variants = vxpng::unfilter_variants(&count);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(std::string(variants[0].name), "portable");
    for (size_t v = 0; v < count; v++) {
        const vxpng::unfilter_variant &variant = variants[v];
        for (unsigned bpp : pixel_sizes) {
            for (size_t n : lengths(bpp)) {
                for (unsigned f = 0; f < 5; f++) {
                    // Two rows of filter f: the first under zeros, the second
                    // under the first; then in place.
                    bytes raw = pattern(2 * (n + 1), uint32_t(bpp * 7919 + n * 5 + f));
                    raw[0] = raw[n + 1] = static_cast<unsigned char>(f);
                    std::vector<unsigned char> want;
                    ASSERT_TRUE(reference(want, raw, 2, n, bpp));
                    std::vector<unsigned char> out(2 * n);
                    SCOPED_TRACE(std::string(variant.name) + " bpp " + std::to_string(bpp) + " n " +
                                 std::to_string(n) + " filter " + std::to_string(f));
                    ASSERT_TRUE(variant.row(out.data(), &raw[1], nullptr, n, bpp, f));
                    ASSERT_TRUE(variant.row(&out[n], &raw[n + 2], out.data(), n, bpp, f));
                    ASSERT_EQ(out, want);
                    bytes in_place(raw.begin() + long(n) + 2, raw.end());
                    ASSERT_TRUE(variant.row(in_place.data(), in_place.data(), out.data(), n, bpp, f));
                    ASSERT_TRUE(std::equal(in_place.begin(), in_place.end(), want.begin() + long(n)));
                }
                unsigned char byte = 0;
                for (unsigned bad : {5u, 255u}) EXPECT_FALSE(variant.row(&byte, &byte, nullptr, 1, bpp, bad));
            }
        }
    }
}

// Filter sequences of a block: runs of one filter longer and shorter than a
// group (up to 16 rows), alternations, and Average and Paeth right after the
// first row.
const std::vector<std::vector<unsigned char>> block_filters = {
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 3, 3, 3, 3, 3, 3, 3},
    {0, 3, 3, 4, 4, 4, 1, 3, 4, 3, 2, 4, 4, 4, 4, 4, 3},
    {1, 4, 3, 4, 3, 4, 3, 2, 2, 0},
    {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    // Average among Up and Sub rows (runs rebuilt together in 8-bit lanes),
    // broken by Paeth and None, and runs just long enough for that.
    {3, 2, 3, 3, 1, 3, 2, 2, 3, 3, 3, 1, 1, 3, 2, 3, 3, 2, 3, 3, 3, 2},
    {1, 3, 2, 3, 4, 2, 2, 3, 2, 0, 3, 3, 3, 3, 4, 2, 2, 2, 2, 1, 1, 1, 1, 3},
};

// Raw rows of n bytes with the given filter bytes, their samples a
// pattern from seed.
bytes filtered_block(const std::vector<unsigned char> &filters, size_t n, uint32_t seed)
{
    bytes raw = pattern(filters.size() * (n + 1), seed);
    for (size_t y = 0; y < filters.size(); y++) raw[y * (n + 1)] = filters[y];
    return raw;
}

TEST(Unfilter, EveryVariantRebuildsBlocksOfRowsAsDefined)
{
    size_t count = 0;
    const vxpng::unfilter_variant *variants = vxpng::unfilter_variants(&count);
    for (size_t v = 0; v < count; v++) {
        for (unsigned bpp : pixel_sizes) {
            for (size_t n : {size_t(bpp), size_t(3) * bpp, size_t(17) * bpp, size_t(70) * bpp,
                             size_t(71) * bpp, size_t(300) * bpp}) {
                for (size_t s = 0; s < block_filters.size(); s++) {
                    const size_t rows = block_filters[s].size(), stride = n + 5;
                    const bytes raw = filtered_block(block_filters[s], n, uint32_t(bpp * 131 + n + s));
                    std::vector<unsigned char> want;
                    ASSERT_TRUE(reference(want, raw, rows, n, bpp));
                    SCOPED_TRACE(std::string(variants[v].name) + " bpp " + std::to_string(bpp) + " n " +
                                 std::to_string(n) + " sequence " + std::to_string(s));
                    // The block in two calls, the second under the first's
                    // last row, as the decoder hands over its ring slots.
                    std::vector<unsigned char> map(rows * stride, 0xee);
                    // Long runs from their second row, so that a whole
                    // group of the widest kind (16 rows) follows.
                    const size_t first = rows > 16 ? 1 : rows / 3;
                    ASSERT_EQ(variants[v].rows(map.data(), stride, raw.data(), n + 1, nullptr, first, n, bpp),
                              first);
                    ASSERT_EQ(variants[v].rows(&map[first * stride], stride, &raw[first * (n + 1)], n + 1,
                                               &map[(first - 1) * stride], rows - first, n, bpp),
                              rows - first);
                    for (size_t y = 0; y < rows; y++) {
                        ASSERT_TRUE(std::equal(want.begin() + long(y * n), want.begin() + long(y * n + n),
                                               map.begin() + long(y * stride)))
                            << "row " << y;
                        ASSERT_EQ(map[y * stride + n], 0xee) << "row " << y << " overran";
                    }
                    // A bad filter type stops the block at its row, after
                    // the rows before it.
                    for (size_t bad_row : {size_t(0), rows / 2, rows - 1}) {
                        bytes broken = raw;
                        broken[bad_row * (n + 1)] = 5;
                        std::vector<unsigned char> part(rows * stride);
                        EXPECT_EQ(variants[v].rows(part.data(), stride, broken.data(), n + 1, nullptr, rows,
                                                   n, bpp),
                                  bad_row);
                        for (size_t y = 0; y < bad_row; y++)
                            ASSERT_TRUE(std::equal(want.begin() + long(y * n), want.begin() + long(y * n + n),
                                                   part.begin() + long(y * stride)));
                    }
                }
            }
        }
    }
}

// Rows rebuilt in place, as the decoder does in the map it inflated into:
// the rebuilt rows at y * n of the buffer the raw ones follow.
TEST(Unfilter, EveryVariantRebuildsRowsInPlace)
{
    size_t count = 0;
    const vxpng::unfilter_variant *variants = vxpng::unfilter_variants(&count);
    for (size_t v = 0; v < count; v++) {
        for (unsigned bpp : pixel_sizes) {
            for (size_t n : {size_t(bpp), size_t(5) * bpp, size_t(40) * bpp}) {
                for (size_t s = 0; s < block_filters.size(); s++) {
                    const size_t rows = block_filters[s].size();
                    const bytes raw = filtered_block(block_filters[s], n, uint32_t(bpp * 17 + n + s));
                    std::vector<unsigned char> want;
                    ASSERT_TRUE(reference(want, raw, rows, n, bpp));
                    SCOPED_TRACE(std::string(variants[v].name) + " bpp " + std::to_string(bpp) + " n " +
                                 std::to_string(n) + " sequence " + std::to_string(s));
                    bytes buffer(rows * n, 0);
                    buffer.insert(buffer.end(), raw.begin(), raw.end());
                    ASSERT_EQ(
                        variants[v].rows(buffer.data(), n, &buffer[rows * n], n + 1, nullptr, rows, n, bpp),
                        rows);
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), buffer.begin()));
                }
            }
        }
    }
}

// The dispatching entry points agree with the variant they chose.
TEST(Unfilter, EntryPointsRunAVariant)
{
    const size_t n = 64 * 2, rows = 6;
    bytes raw = pattern(rows * (n + 1), 99);
    const unsigned char filters[rows] = {1, 4, 4, 3, 2, 4};
    for (size_t y = 0; y < rows; y++) raw[y * (n + 1)] = filters[y];
    std::vector<unsigned char> want, map(rows * n);
    ASSERT_TRUE(reference(want, raw, rows, n, 2));
    ASSERT_EQ(vxpng::unfilter_rows(map.data(), n, raw.data(), n + 1, nullptr, rows, n, 2), rows);
    EXPECT_EQ(map, want);
    std::vector<unsigned char> row(n);
    ASSERT_TRUE(vxpng::unfilter_row(row.data(), &raw[1], nullptr, n, 2, 1));
    EXPECT_TRUE(std::equal(row.begin(), row.end(), want.begin()));
}

} // namespace
