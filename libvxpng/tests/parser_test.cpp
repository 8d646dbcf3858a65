// The streaming chunk parser gets the datastream in whatever pieces the
// decoder asks for; its verdict must not depend on where they split.
#include <gtest/gtest.h>

#include "chunk_parser.h"
#include "support.h"

using namespace vxtest;

namespace {

struct verdict {
    int error;
    bool complete;
    uint32_t records;
    bytes record0;
};

verdict parse_in_pieces(const bytes &file, size_t piece)
{
    vxpng::chunk_parser parser;
    for (size_t at = 0; at < file.size() && !parser.error(); at += piece)
        parser.feed(file.data() + at, std::min(piece, file.size() - at));
    verdict v{parser.error(), parser.complete(), parser.record_count(), {}};
    if (!v.error) {
        vxpng_records *records = parser.release_records();
        if (records && records->present[0])
            v.record0.assign(records->data[0], records->data[0] + records->size[0]);
        vxpng::records_free(records);
    }
    return v;
}

TEST(ChunkParser, VerdictIndependentOfSplits)
{
    const bytes device = pattern(180, 3), reserved = pattern(50, 4);
    int rc = -100;
    const bytes good = annotate(written_png(32, 32, 8, 2, 1),
                                {{0, 180, device.data()}, {13, 0, nullptr}, {99, 50, reserved.data()}}, &rc);
    ASSERT_EQ(rc, VXPNG_OK);
    bytes damaged = good;
    damaged[good.size() - 13] ^= 0x40; // last byte of the final IDAT's CRC is left to libspng
    bytes bad_record = good;
    for (size_t i = 0; i + 4 < good.size(); i++) {
        if (std::equal(good.begin() + long(i), good.begin() + long(i) + 4, "vxRC")) {
            bad_record[i + 4 + 30] ^= 1; // inside record 0's data
            break;
        }
    }
    bytes trailing = good;
    trailing.insert(trailing.end(), 7, 0xab);

    for (size_t piece :
         {size_t(1), size_t(2), size_t(3), size_t(7), size_t(13), size_t(64), size_t(1) << 20}) {
        SCOPED_TRACE(piece);
        const verdict ok = parse_in_pieces(good, piece);
        EXPECT_EQ(ok.error, 0);
        EXPECT_TRUE(ok.complete);
        EXPECT_EQ(ok.records, 2u);
        EXPECT_EQ(ok.record0, device);

        EXPECT_EQ(parse_in_pieces(bad_record, piece).error, VXPNG_EPNG);
        EXPECT_TRUE(parse_in_pieces(trailing, piece).complete);
        EXPECT_FALSE(parse_in_pieces(bytes(good.begin(), good.end() - 1), piece).complete);
        // IDAT CRCs are libspng's to check, so the parser passes this one.
        EXPECT_EQ(parse_in_pieces(damaged, piece).error, 0);
    }
}

} // namespace
