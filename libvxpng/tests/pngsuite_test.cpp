// The PngSuite: every valid image maps as libpng decodes it; every damaged
// one is refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support.h"

using namespace vxtest;

namespace {

const bytes device = pattern(180, 11);

// vxpng_get_palette gives the file's PLTE entries with the tRNS alphas of a
// palette image, 255 past them.
void expect_palette(const png_file &png, const bytes &file)
{
    const chunk *plte = nullptr, *trns = nullptr;
    const auto chunks = split(file);
    for (const chunk &c : chunks) {
        if (c.type == "PLTE" && !plte) plte = &c;
        if (c.type == "tRNS" && !trns) trns = &c;
    }
    vxpng_palette palette;
    if (!plte) {
        EXPECT_EQ(vxpng_get_palette(&png, &palette), VXPNG_ENOREC);
        return;
    }
    ASSERT_EQ(vxpng_get_palette(&png, &palette), VXPNG_OK);
    ASSERT_EQ(palette.entries, plte->data.size() / 3);
    const bool alphas = png.color_type == 3 && trns;
    EXPECT_EQ(palette.has_alpha, alphas);
    EXPECT_EQ(palette.alpha_entries, alphas ? trns->data.size() : 0u);
    for (uint32_t i = 0; i < palette.entries; i++) {
        const bytes want{plte->data[3 * i], plte->data[3 * i + 1], plte->data[3 * i + 2],
                         alphas && i < trns->data.size() ? trns->data[i] : uint8_t(255)};
        EXPECT_EQ(bytes(palette.rgba[i], palette.rgba[i] + 4), want) << "entry " << i;
    }
}
const std::vector<vxpng_record> one_record{{0, 180, device.data()}};

TEST(PngSuite, ValidImagesMapAsLibpngDecodesThem)
{
    VXTEST_NEED_PNGSUITE();
    const auto names = suite_files(false);
    ASSERT_GT(names.size(), 150u) << "PngSuite images missing from " << pngsuite_dir();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const bytes original = read_file(pngsuite(name));
        reference ref;
        ASSERT_TRUE(referee_decode(original, &ref));
        int rc = -100;
        const bytes annotated = annotate(original, one_record, &rc);
        ASSERT_EQ(rc, VXPNG_OK);
        loaded in(annotated);
        ASSERT_EQ(in.rc, VXPNG_OK) << vxpng_strerror(in.rc);
        expect_as_referee(in.png, ref);
        EXPECT_EQ(in.png.record_count, 1u);

        // The records-only walk gives the same record, the map left out.
        loaded records(annotated, load_png_records);
        ASSERT_EQ(records.rc, VXPNG_OK) << vxpng_strerror(records.rc);
        png_file expected = in.png;
        expected.map = nullptr;
        expected.records = records.png.records;
        expected.reserved = 0;
        EXPECT_EQ(std::memcmp(&records.png, &expected, sizeof expected), 0);
        expect_palette(records.png, annotated);
        expect_palette(in.png, annotated);
    }
}

// A vxHD spliced in right after IHDR, so that the damage, not a missing
// header, is what the reader has to find.
bytes with_header_after_ihdr(const bytes &png)
{
    const size_t ihdr_end = 8 + 12 + 13;
    if (png.size() < ihdr_end) return png;
    bytes out(png.begin(), png.begin() + ihdr_end);
    const bytes header = encode_chunk("vxHD", header_data());
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), png.begin() + ihdr_end, png.end());
    return out;
}

TEST(PngSuite, CorruptImagesAreRefused)
{
    VXTEST_NEED_PNGSUITE();
    const auto names = suite_files(true);
    ASSERT_EQ(names.size(), 14u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const bytes original = read_file(pngsuite(name));
        std::vector<bytes> variants{original, with_header_after_ihdr(original)};
        int rc = -100;
        const bytes annotated = annotate(original, one_record, &rc);
        if (rc == VXPNG_OK) variants.push_back(annotated);
        else EXPECT_EQ(rc, VXPNG_EPNG);
        for (const bytes &v : variants) {
            loaded in(v);
            EXPECT_LT(in.rc, 0);
            EXPECT_TRUE(in.all_zero());
        }
        // With the header in place the damage itself is reported.
        loaded spliced(variants[1]);
        EXPECT_EQ(spliced.rc, VXPNG_EPNG) << vxpng_strerror(spliced.rc);
    }
}

// libspng reports a bad IDAT CRC only when the chunks after the image are
// read; the reader must get that far.
TEST(PngSuite, BadIdatCrcIsCaught)
{
    VXTEST_NEED_PNGSUITE();
    const bytes damaged = with_header_after_ihdr(read_file(pngsuite("xcsn0g01.png")));
    loaded in(damaged);
    EXPECT_EQ(in.rc, VXPNG_EPNG);
}

// libspng ORs interlaced pixels below 8 bits into the output buffer, so the
// map must start zeroed even when the heap hands back used memory.
TEST(PngSuite, InterlacedLowDepthIgnoresHeapContents)
{
    VXTEST_NEED_PNGSUITE();
    for (const char *name : {"basi0g01.png", "basi0g02.png", "basi3p04.png", "s39i3p04.png"}) {
        SCOPED_TRACE(name);
        const bytes annotated = [&] {
            int rc = -100;
            bytes out = annotate(read_file(pngsuite(name)), {}, &rc);
            EXPECT_EQ(rc, VXPNG_OK);
            return out;
        }();
        reference ref;
        ASSERT_TRUE(referee_decode(annotated, &ref));
        // Dirty freed blocks of the map's size for the allocator to reuse.
        std::vector<void *> blocks;
        for (int i = 0; i < 64; i++) {
            void *p = std::malloc(ref.map.size());
            ASSERT_NE(p, nullptr);
            std::memset(p, 0xff, ref.map.size());
            blocks.push_back(p);
        }
        for (void *p : blocks) std::free(p);
        loaded in(annotated);
        ASSERT_EQ(in.rc, VXPNG_OK);
        EXPECT_TRUE(bytes(in.png.map, in.png.map + in.png.map_size) == ref.map);
    }
}

} // namespace
