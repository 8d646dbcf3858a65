// vxpng_write_png and vxpng_annotate: arguments, refused inputs, and what
// the annotated datastream keeps.
#include <gtest/gtest.h>

#include "support.h"

using namespace vxtest;

namespace {

// Twelve samples, one byte each for 4 x 3 pixels. They live at namespace scope because
// small_picture returns a struct that only points at them.
const bytes gray = pattern(4 * 3, 41);

vxpng_picture small_picture()
{
    // Value-initialisation leaves the interlace method, palette and palette count at zero; the
    // palette case below relies on that.
    vxpng_picture pic{};
    pic.width = 4;
    pic.height = 3;
    pic.bit_depth = 8;
    pic.color_type = 0;
    pic.map = gray.data();
    return pic;
}

// Each picture case spoils one thing in an otherwise valid picture, so a refusal can be put down
// to that one argument.
TEST(Writer, RefusesBadArguments)
{
    const vxpng_picture good = small_picture();
    const bytes data(4, 1);
    vxpng_picture no_map = good;
    no_map.map = nullptr;
    vxpng_picture no_palette = good;
    no_palette.color_type = 3;
    vxpng_picture bad_depth = good;
    bad_depth.bit_depth = 3;
    vxpng_picture zero_width = good;
    zero_width.width = 0;

    const struct {
        const char *name;
        const vxpng_picture *pic;
        std::vector<vxpng_record> records;
    } cases[] = {
        {"null picture", nullptr, {}},
        {"null map", &no_map, {}},
        {"palette missing", &no_palette, {}},
        {"bad depth", &bad_depth, {}},
        {"zero width", &zero_width, {}},
        {"id 256", &good, {{256, 4, data.data()}}},
        {"duplicate catalogue id", &good, {{3, 4, data.data()}, {3, 4, data.data()}}},
        {"null data with size", &good, {{4, 4, nullptr}}},
    };
    // All cases share this stream, so a single position check after the loop covers every refusal.
    FILE *out = temp_stream();
    ASSERT_NE(out, nullptr);
    for (const auto &c : cases) {
        EXPECT_EQ(vxpng_write_png(out, c.pic, c.records.data(), c.records.size()), VXPNG_EARG) << c.name;
    }
    EXPECT_EQ(std::ftell(out), 0L) << "nothing written on refusal";
    std::fclose(out);
    EXPECT_EQ(vxpng_write_png(nullptr, &good, nullptr, 0), VXPNG_EARG);

    // Reserved identifiers may repeat.
    int rc = -100;
    write_png(good, {{99, 4, data.data()}, {99, 4, data.data()}}, &rc);
    EXPECT_EQ(rc, VXPNG_OK);
}

// Writes to /dev/full fail for lack of space, but a picture this small may sit in the stdio buffer
// until a flush. The error must still be reported by the call itself, before the fclose.
TEST(Writer, FailingStreamIsAWriteError)
{
    FILE *full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    const vxpng_picture pic = small_picture();
    EXPECT_EQ(vxpng_write_png(full, &pic, nullptr, 0), VXPNG_EWRITE);
    std::fclose(full);
}

TEST(Annotate, RefusesDamagedDatastreams)
{
    const bytes good = plain_png(32, 32, 8, 0);
    auto chunks = split(good);
    bytes bad_crc = good;
    // Counting from the end, IEND takes 12 bytes and the IDAT's CRC 4, so offset 20 is the fourth
    // last data byte. The flip is made on the raw bytes because join would compute a matching CRC.
    bad_crc[good.size() - 20] ^= 1; // inside the last IDAT
    std::vector<chunk> no_idat, no_ihdr_first = chunks;
    for (const chunk &c : chunks)
        if (c.type != "IDAT") no_idat.push_back(c);
    // join gives the swapped chunks correct CRCs, leaving their order as the only damage.
    std::swap(no_ihdr_first[0], no_ihdr_first[1]);
    // split stops at IEND, so the last chunk is the one to leave out.
    std::vector<chunk> no_iend(chunks.begin(), chunks.end() - 1);

    // Cutting 5 bytes leaves 7 of IEND's 12, so the truncated case ends inside a chunk, while the
    // no IEND case ends cleanly between two.
    const struct {
        const char *name;
        bytes data;
    } cases[] = {
        {"signature cut short", bytes(good.begin(), good.begin() + 4)},
        {"not a PNG", bytes(64, 'x')},
        {"truncated", bytes(good.begin(), good.end() - 5)},
        {"bad CRC", bad_crc},
        {"no IDAT", join(no_idat)},
        {"IHDR not first", join(no_ihdr_first)},
        {"no IEND", join(no_iend)},
    };
    for (const auto &c : cases) {
        int rc = -100;
        const bytes out = annotate(c.data, {}, &rc);
        EXPECT_EQ(rc, VXPNG_EPNG) << c.name;
        // Refusal has to come before any output, even when the damage lies at the very end of the
        // input.
        EXPECT_TRUE(out.empty()) << c.name;
    }
    FILE *out = temp_stream();
    EXPECT_EQ(vxpng_annotate(out, nullptr, 0, nullptr, 0), VXPNG_EARG);
    EXPECT_EQ(vxpng_annotate(nullptr, good.data(), good.size(), nullptr, 0), VXPNG_EARG);
    std::fclose(out);
}

// png with gAMA and cHRM (sRGB's values) after its IHDR and its image data
// cut into three IDATs.
bytes with_colour_chunks_and_idats(const bytes &png)
{
    std::vector<chunk> out;
    for (const chunk &c : split(png)) {
        if (c.type != "IDAT") out.push_back(c);
        if (c.type == "IHDR") {
            // PNG stores gamma times 100000 as a big-endian integer: 0xb18f is 45455, or 0.45455.
            out.push_back({"gAMA", {0, 0, 0xb1, 0x8f}});
            bytes chrm;
            // Eight values, also scaled by 100000, go out high byte first: 31270 becomes 00 00 7a
            // 26.
            for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
                for (int shift = 24; shift >= 0; shift -= 8)
                    chrm.push_back(static_cast<unsigned char>(v >> shift));
            out.push_back({"cHRM", chrm});
        }
        if (c.type != "IDAT") continue;
        // The last piece takes the remainder: 100 bytes split into 33, 33 and 34. The cuts may
        // fall anywhere, as decoders treat consecutive IDATs as one stream.
        const size_t third = c.data.size() / 3;
        out.push_back({"IDAT", bytes(c.data.begin(), c.data.begin() + long(third))});
        out.push_back({"IDAT", bytes(c.data.begin() + long(third), c.data.begin() + long(2 * third))});
        out.push_back({"IDAT", bytes(c.data.begin() + long(2 * third), c.data.end())});
    }
    return join(out);
}

// The output is the input's chunks in order, byte for byte, with old
// annotations dropped, the new ones before the first IDAT, and nothing
// after IEND.
TEST(Annotate, KeepsOtherChunksAndReplacesAnnotations)
{
    const bytes original = with_colour_chunks_and_idats(plain_png(32, 32, 8, 2));
    const bytes a = pattern(16, 1), b = pattern(20, 2);
    int rc = -100;
    bytes first = annotate(original, {{6, 16, a.data()}, {77, 3, a.data()}}, &rc);
    ASSERT_EQ(rc, VXPNG_OK);
    // Trailing bytes after IEND, which the second annotation has to drop.
    first.insert(first.end(), {1, 2, 3});
    // Annotates the already annotated output, so records 6 and 77 are the old ones to be replaced.
    const bytes second = annotate(first, {{11, 20, b.data()}}, &rc);
    ASSERT_EQ(rc, VXPNG_OK);

    std::vector<chunk> expected;
    // The original has three IDATs; the flag puts the annotations before the first one only.
    bool inserted = false;
    for (const chunk &c : split(original)) {
        if (c.type == "IDAT" && !inserted) {
            expected.push_back({"vxHD", header_data()});
            expected.push_back({"vxRC", record_data(11, b)});
            inserted = true;
        }
        expected.push_back(c);
    }
    // expected is built from the original, so anything left of the first annotation or the
    // trailing bytes would show here.
    EXPECT_EQ(second, join(expected));

    // Loading the result back checks that the new record is readable and that it is the only one.
    loaded in(second);
    ASSERT_EQ(in.rc, VXPNG_OK);
    EXPECT_EQ(in.png.record_count, 1u);
    bytes got(20);
    EXPECT_EQ(get_chunk_info(&in.png, 11, got.data(), 20), VXPNG_OK);
    EXPECT_EQ(got, b);
}

} // namespace
