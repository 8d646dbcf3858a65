// The writer's vector row filters against PNG's definition, byte by byte,
// for every pixel size, row lengths around the vector width, and the
// choice among allowed filters.
#include <gtest/gtest.h>

#include <vector>

#include "png_rows.h"
#include "row_filter.h"
#include "support.h"

using namespace vxtest;

namespace {

// The expected filtered byte, worked out from the unfiltered neighbours: a to the left, b above, c
// above left. Filter 0 matches none of the cases, so p stays 0 and the byte passes unchanged.
unsigned char reference(unsigned f, const unsigned char *row, const unsigned char *prev, size_t i,
                        unsigned bpp)
{
    // The first bpp bytes have no pixel to their left, and PNG counts those neighbours as 0. With
    // bpp 3, byte 2 has a = c = 0 and byte 3 takes a from row[0].
    const unsigned a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    unsigned p = 0;
    if (f == 1) p = a;
    if (f == 2) p = b;
    // The sum is kept wider than a byte before halving: 200 and 100 give 150, where a sum cut to
    // eight bits would give 22.
    if (f == 3) p = (a + b) >> 1;
    if (f == 4) p = vxpng::paeth_predict(a, b, c);
    // The difference wraps modulo 256, so 5 - 10 is stored as 251.
    return static_cast<unsigned char>(row[i] - p);
}

TEST(RowFilter, EveryFilterMatchesTheDefinition)
{
    for (unsigned bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (size_t n : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(100), size_t(777)}) {
            const bytes noise = pattern(2 * n, uint32_t(bpp * 1000 + n));
            // One block laid out as pad, row, pad, pad, prev, pad, so each row has row_pad bytes
            // on both sides. The output has the filter byte, n filtered bytes and a pad at its end
            // only.
            std::vector<unsigned char> buf(2 * (n + 2 * vxpng::row_pad), 0), out(n + 1 + vxpng::row_pad);
            unsigned char *row = buf.data() + vxpng::row_pad, *prev = row + n + 2 * vxpng::row_pad;
            std::copy(noise.begin(), noise.begin() + long(n), row);
            std::copy(noise.begin() + long(n), noise.end(), prev);
            for (unsigned f = 0; f < 5; f++) {
                // A mask with a single bit leaves no choice, so each filter's own code is tested,
                // and out[0] must name it.
                vxpng::filter_row(row, prev, n, bpp, 1u << f, 1, out.data());
                ASSERT_EQ(out[0], f);
                for (size_t i = 0; i < n; i++)
                    ASSERT_EQ(out[i + 1], reference(f, row, prev, i, bpp))
                        << "bpp " << bpp << " n " << n << " f " << f;
            }
            // The chosen filter is one allowed, and its bytes are right.
            for (unsigned allowed :
                 {vxpng::all_filters, vxpng::filters_without_prev, vxpng::filters_up_or_sub, 0x14u}) {
                for (unsigned step : {1u, 4u}) {
                    vxpng::filter_row(row, prev, n, bpp, allowed, step, out.data());
                    // The filter number is the bit index in the mask: 0x14 has bits 2 and 4 set,
                    // so only Up or Paeth may come back. Which allowed filter wins is left open
                    // here.
                    ASSERT_TRUE(allowed >> out[0] & 1u);
                    for (size_t i = 0; i < n; i++)
                        ASSERT_EQ(out[i + 1], reference(out[0], row, prev, i, bpp));
                }
            }
        }
    }
}

TEST(RowFilter, FlatRowsPickAFilterThatZeroesThem)
{
    const size_t n = 64;
    std::vector<unsigned char> buf(2 * (n + 2 * vxpng::row_pad), 0), out(n + 1 + vxpng::row_pad);
    unsigned char *row = buf.data() + vxpng::row_pad, *prev = row + n + 2 * vxpng::row_pad;
    // Sub would leave a 7 in every byte after the first, while Up leaves nothing but zeros.
    for (size_t i = 0; i < n; i++) row[i] = prev[i] = static_cast<unsigned char>(i * 7);
    vxpng::filter_row(row, prev, n, 1, vxpng::all_filters, 1, out.data());
    // Paeth zeroes this row too, since equal left and upper-left bytes make its estimate a + b - c
    // equal to b. The expected 2 therefore also settles that tie in favour of Up.
    EXPECT_EQ(out[0], 2); // Up: the row repeats the one above
    for (size_t i = 0; i < n; i++) EXPECT_EQ(out[i + 1], 0);
}

} // namespace
