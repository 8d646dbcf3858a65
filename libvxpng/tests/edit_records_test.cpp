// vxpng_edit_records: single records replaced, added and removed where they
// lie, every other chunk kept in its place byte for byte.
#include <gtest/gtest.h>

#include <cstdio>

#include "support.h"

using namespace vxtest;

namespace {

// Runs one edit through a temporary stream and reads back what was written. If no stream can be
// opened, `*rc` is left alone, which is why callers preset it to -100.
bytes edit(const bytes &png, const std::vector<vxpng_record> &records, uint32_t remove, int *rc)
{
    FILE *f = temp_stream();
    if (!f) {
        ADD_FAILURE() << "no temporary stream";
        return {};
    }
    *rc = vxpng_edit_records(f, png.data(), png.size(), records.data(), records.size(), remove);
    // The position after the write serves as the file's size, so a call that wrote nothing yields
    // an empty result.
    bytes out(static_cast<size_t>(std::ftell(f)));
    // Besides going back to the start, this is the repositioning C requires between writing and
    // reading the same stream.
    std::rewind(f);
    if (!out.empty() && std::fread(out.data(), 1, out.size(), f) != out.size()) ADD_FAILURE();
    std::fclose(f);
    return out;
}

// An annotated PNG: IHDR, tEXt, vxHD, records 3, 20 (reserved) and 5, then
// the picture, another tEXt and IEND.
std::vector<chunk> annotated(const bytes &r3, const bytes &r5)
{
    std::vector<chunk> plain = split(plain_png(32, 32, 8, 0));
    std::vector<chunk> out;
    for (const chunk &c : plain) {
        // True just before the first IDAT, since later ones follow another IDAT. `out.back()`
        // needs a chunk already copied, which IHDR provides.
        if (c.type == "IDAT" && out.back().type != "IDAT") {
            out.push_back({"tEXt", bytes{'a', 0, 'b'}});
            out.push_back({"vxHD", header_data()});
            out.push_back({"vxRC", record_data(3, r3)});
            out.push_back({"vxRC", record_data(20, bytes{9, 9})});
            out.push_back({"vxRC", record_data(5, r5)});
        }
        if (c.type == "IEND") out.push_back({"tEXt", bytes{'c', 0, 'd'}});
        out.push_back(c);
    }
    return out;
}

TEST(EditRecords, ReplacesAddsAndRemovesInPlace)
{
    const bytes r3 = pattern(8, 1), r5 = pattern(12, 2), n3 = pattern(8, 3), n7 = pattern(4, 4);
    const std::vector<chunk> before = annotated(r3, r5);
    int rc = -100;
    // The mask holds one bit per identifier: `1u << 5` removes record 5, while 3 is replaced and 7
    // is new.
    const bytes out = edit(join(before), {{3, 8, n3.data()}, {7, 4, n7.data()}}, 1u << 5, &rc);
    ASSERT_EQ(rc, VXPNG_OK);
    std::vector<chunk> expected;
    for (const chunk &c : before) {
        // The first data byte of a vxRC chunk is the record's identifier.
        if (c.type == "vxRC" && c.data[0] == 5) continue; // removed
        if (c.type == "vxRC" && c.data[0] == 3) {
            expected.push_back({"vxRC", record_data(3, n3)}); // in its place
            continue;
        }
        expected.push_back(c);
        // The added record comes straight after vxHD, so the records end up in the order 7, 3, 20.
        // Record 20 is in neither list and must survive unchanged.
        if (c.type == "vxHD") expected.push_back({"vxRC", record_data(7, n7)}); // after the header
    }
    EXPECT_EQ(out, join(expected));
    // Nothing to change: the same bytes.
    EXPECT_EQ(edit(join(before), {}, 0, &rc), join(before));
}

TEST(EditRecords, AnnotatesAPngWithoutHeader)
{
    const bytes plain = plain_png(32, 32, 8, 0);
    const bytes r = pattern(6, 5);
    int rc = -100;
    const bytes out = edit(plain, {{2, 6, r.data()}}, 0, &rc);
    ASSERT_EQ(rc, VXPNG_OK);
    std::vector<chunk> expected;
    bool inserted = false;
    for (const chunk &c : split(plain)) {
        // The picture may span several IDAT chunks; the header and record go before the first one
        // only.
        if (c.type == "IDAT" && !inserted) {
            expected.push_back({"vxHD", header_data()});
            expected.push_back({"vxRC", record_data(2, r)});
            inserted = true;
        }
        expected.push_back(c);
    }
    EXPECT_EQ(out, join(expected));
    loaded in(out);
    EXPECT_EQ(in.rc, VXPNG_OK);
    EXPECT_EQ(in.png.record_count, 1u);
}

TEST(EditRecords, RefusesWhatCannotBeMeant)
{
    const bytes png = join(annotated(pattern(8, 1), pattern(12, 2)));
    const bytes r = pattern(4, 1);
    const struct {
        const char *name;
        std::vector<vxpng_record> records;
        uint32_t remove;
    } cases[] = {
        {"reserved identifier", {{14, 4, r.data()}}, 0},
        {"given twice", {{3, 4, r.data()}, {3, 4, r.data()}}, 0},
        {"given and removed", {{3, 4, r.data()}}, 1u << 3},
        {"removal beyond the catalogue", {}, 1u << 14},
    };
    for (const auto &c : cases) {
        int rc = -100;
        const bytes out = edit(png, c.records, c.remove, &rc);
        EXPECT_EQ(rc, VXPNG_EARG) << c.name;
        // A refusal must come before any output, so the stream stays empty.
        EXPECT_TRUE(out.empty()) << c.name;
    }
    int rc = -100;
    // Three bytes are too few for the 8-byte PNG signature, so the input itself is refused, not
    // the arguments.
    EXPECT_TRUE(edit(bytes{1, 2, 3}, {}, 0, &rc).empty());
    EXPECT_EQ(rc, VXPNG_EPNG);
    EXPECT_EQ(vxpng_edit_records(nullptr, png.data(), png.size(), nullptr, 0, 0), VXPNG_EARG);
}

} // namespace
