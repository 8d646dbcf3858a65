// The Adler-32 of the parts: equal to zlib's for every length around the
// vector steps, and never reading past the bytes it sums (each sum ends
// where an inaccessible page begins, so a read past it faults).
#include <gtest/gtest.h>
#include <zlib.h>

#include "adler.h"
#include "support.h"

namespace {

TEST(Adler, SumsEqualZlibsAndStayInsideTheBytes)
{
    const size_t lengths[] = {0, 1, 15, 31, 32, 33, 63, 64, 65, 95, 96, 97, 1000, 1024, 4000};
    for (size_t n : lengths) {
        vxtest::guarded_buffer buffer(n);
        ASSERT_TRUE(buffer.data());
        unsigned char *p = buffer.data();
        for (size_t i = 0; i < n; i++) p[i] = static_cast<unsigned char>(i * 7 + 3);
        // From the start, and continued from another sum.
        for (uint32_t from : {1u, 0x2345u << 16 | 0x1234u}) {
            EXPECT_EQ(vxpng::adler_update(from, p, n), uint32_t(adler32(from, p, uInt(n))))
                << n << " bytes from " << from;
        }
    }
}

} // namespace
