// Reference maps of every size class the loader allocates differently:
// small ones from the heap, larger ones as anonymous mappings, the largest
// aligned for huge pages. Interlaced pictures below 8 bits are the case
// that needs the map to start out zero, as libspng ORs their pixels in.
#include <gtest/gtest.h>

#include "support.h"

using namespace vxtest;

namespace {

// 1-bit grey, 4096 pixels a row: 512 bytes a row.
bytes interlaced_bits(uint32_t height, const bytes &map, int *rc)
{
    vxpng_picture pic{};
    pic.width = 4096;
    pic.height = height;
    pic.bit_depth = 1;
    pic.color_type = 0;
    pic.interlace = 1;
    pic.map = map.data();
    return write_png(pic, {}, rc);
}

TEST(MapSizes, InterlacedLowDepthMapsOfEverySizeClass)
{
    // Just under 64 KiB, just over, and just over 2 MiB.
    for (uint32_t height : {127u, 129u, 4097u}) {
        const bytes map = pattern(size_t(height) * 512, height);
        int rc = -100;
        const bytes file = interlaced_bits(height, map, &rc);
        ASSERT_EQ(rc, VXPNG_OK);
        loaded in(file);
        ASSERT_EQ(in.rc, VXPNG_OK) << height;
        ASSERT_EQ(in.png.map_size, map.size());
        EXPECT_TRUE(bytes(in.png.map, in.png.map + in.png.map_size) == map) << height;
        free_png_file(&in.png);
        EXPECT_TRUE(in.all_zero());
        free_png_file(&in.png); // harmless twice
    }
}

TEST(MapSizes, ReloadAfterReleaseStartsFromZero)
{
    // A map of all ones is released, then a sparse picture of the same size
    // is loaded: none of the earlier bits may show through.
    const uint32_t height = 4097;
    const bytes ones(size_t(height) * 512, 0xff);
    bytes sparse(ones.size(), 0);
    for (size_t i = 0; i < sparse.size(); i += 4099) sparse[i] = 0x81;
    int rc = -100;
    const bytes first = interlaced_bits(height, ones, &rc);
    ASSERT_EQ(rc, VXPNG_OK);
    const bytes second = interlaced_bits(height, sparse, &rc);
    ASSERT_EQ(rc, VXPNG_OK);
    {
        loaded in(first);
        ASSERT_EQ(in.rc, VXPNG_OK);
    }
    loaded in(second);
    ASSERT_EQ(in.rc, VXPNG_OK);
    EXPECT_TRUE(bytes(in.png.map, in.png.map + in.png.map_size) == sparse);
}

} // namespace
