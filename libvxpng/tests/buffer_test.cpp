// vxpng_buffer_alloc / vxpng_buffer_free: zeroed memory of every size class
// (heap, mapped pages, huge pages), writable to its last byte.
#include <gtest/gtest.h>

#include <cstdint>

#include "vxpng.h"

TEST(Buffer, EverySizeIsZeroedAndWritable)
{
    for (size_t size : {size_t{1}, size_t{4096}, size_t{1} << 16, (size_t{2} << 20) + 3}) {
        SCOPED_TRACE(size);
        uint64_t handle = 0;
        auto *buffer = static_cast<unsigned char *>(vxpng_buffer_alloc(size, &handle));
        ASSERT_NE(buffer, nullptr);
        size_t nonzero = 0;
        for (size_t i = 0; i < size; ++i) nonzero += buffer[i] != 0;
        EXPECT_EQ(nonzero, 0u);
        buffer[0] = 1;
        buffer[size - 1] = 2;
        vxpng_buffer_free(buffer, handle);
    }
}

TEST(Buffer, ImpossibleSizeIsNullAndNullIsHarmless)
{
    uint64_t handle = 7;
    EXPECT_EQ(vxpng_buffer_alloc(SIZE_MAX, &handle), nullptr);
    vxpng_buffer_free(nullptr, 0);
}
