// A failed load says where the file is damaged: the chunk (type, index,
// record identifier), the byte offset and the kind, on every decode path
// and in the records-only walk.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

using namespace vxtest;

namespace {

struct expected {
    int code;
    int kind;
    std::string chunk_type;
    uint32_t chunk_index;
    int record_id;
    uint64_t offset;
    int64_t row;
    // Non-zero: `offset` is the last byte an inflater may have reached, and
    // this the first (how far it reads ahead differs between ISA-L and zlib).
    uint64_t offset_from = 0;
};

vxpng_damage load_detail(const bytes &file, uint32_t flags, int *rc)
{
    vxpng_load_options options{flags, 0, nullptr, 0, 0};
    png_file png{};
    vxpng_outcome outcome{};
    *rc = vxpng_load_memory(file.data(), file.size(), &options, &png, &outcome);
    free_png_file(&png);
    vxpng_damage damage{};
    const int detail = vxpng_outcome_detail(&damage);
    EXPECT_EQ(detail, damage.kind == VXPNG_DAMAGE_NONE ? VXPNG_ENOREC : VXPNG_OK);
    return damage;
}

void expect_detail(const bytes &file, const expected &want, bool records_too = true)
{
    std::vector<uint32_t> flag_sets{VXPNG_LOAD_DECODER_FAST, VXPNG_LOAD_DECODER_LIBSPNG,
                                    VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET};
    if (records_too) flag_sets.push_back(VXPNG_LOAD_RECORDS_ONLY);
    for (uint32_t flags : flag_sets) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        int rc = 0;
        const vxpng_damage d = load_detail(file, flags, &rc);
        EXPECT_EQ(rc, want.code);
        EXPECT_EQ(d.kind, want.kind) << vxpng_damage_text(d.kind);
        EXPECT_EQ(std::string(d.chunk_type), want.chunk_type);
        EXPECT_EQ(d.chunk_index, want.chunk_index);
        EXPECT_EQ(d.record_id, want.record_id);
        if (want.offset_from != 0) {
            EXPECT_GE(d.offset, want.offset_from);
            EXPECT_LE(d.offset, want.offset);
        } else {
            EXPECT_EQ(d.offset, want.offset);
        }
        EXPECT_EQ(d.row, want.row);
    }
}

bytes rows_of(uint32_t w, uint32_t h)
{
    bytes rows;
    for (uint32_t y = 0; y < h; y++) {
        rows.push_back(0);
        for (uint32_t x = 0; x < w; x++) rows.push_back(static_cast<unsigned char>(x + 3 * y));
    }
    return rows;
}

bytes deflated(const bytes &data)
{
    uLongf size = compressBound(uLong(data.size()));
    bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

const bytes ihdr16{0, 0, 0, 16, 0, 0, 0, 16, 8, 0, 0, 0, 0};
const bytes device(180, 7);

// Signature 8, IHDR 25, vxHD 18, then a 180-byte record (193) at 51: the
// picture's IDAT starts at 244.
std::vector<chunk> capture(const bytes &idat)
{
    bytes record{0};
    record.insert(record.end(), device.begin(), device.end());
    return {{"IHDR", ihdr16}, {"vxHD", header_data()}, {"vxRC", record}, {"IDAT", idat}, {"IEND", {}}};
}

TEST(DamageReport, ChunkFaultsNameTheChunkAndWhere)
{
    const bytes idat = deflated(rows_of(16, 16));
    const bytes good = join(capture(idat));
    const uint64_t idat_at = 8 + 25 + 18 + 193;
    {
        SCOPED_TRACE("a flipped bit in the record");
        bytes file = good;
        file[51 + 8 + 20] ^= 0x10;
        expect_detail(file, {VXPNG_EPNG, VXPNG_DAMAGE_CRC, "vxRC", 2, 0, 51 + 8 + 181, -1});
    }
    {
        SCOPED_TRACE("cut inside the record");
        const bytes file(good.begin(), good.begin() + 120);
        expect_detail(file, {VXPNG_EPNG, VXPNG_DAMAGE_LENGTH, "vxRC", 2, 0, 120, -1});
    }
    {
        SCOPED_TRACE("cut inside the image data");
        // The records-only walk seeks over image data: it finds the end
        // only where IDAT's CRC should be, so it is left out here.
        const bytes file(good.begin(), good.begin() + long(idat_at + 8 + idat.size() / 2));
        expect_detail(file, {VXPNG_EPNG, VXPNG_DAMAGE_LENGTH, "IDAT", 3, -1, file.size(), -1}, false);
    }
    {
        SCOPED_TRACE("cut after the image data, before IEND");
        const bytes file(good.begin(), good.end() - 12);
        expect_detail(file, {VXPNG_EPNG, VXPNG_DAMAGE_TRUNCATED, "IDAT", 3, -1, file.size(), -1});
    }
    {
        SCOPED_TRACE("a second vxHD");
        auto chunks = capture(idat);
        chunks.insert(chunks.begin() + 3, {"vxHD", header_data()});
        expect_detail(join(chunks), {VXPNG_EHEADER, VXPNG_DAMAGE_CHUNK, "vxHD", 3, -1, idat_at, -1});
    }
    {
        SCOPED_TRACE("no signature");
        bytes file = good;
        file[1] = 'Q';
        int rc = 0;
        const vxpng_damage d = load_detail(file, 0, &rc);
        EXPECT_EQ(rc, VXPNG_EPNG);
        EXPECT_EQ(d.kind, VXPNG_DAMAGE_NONE); // not a PNG at all: nothing to place
    }
}

TEST(DamageReport, ImageDataFaultsNameTheRow)
{
    const bytes raw = rows_of(16, 16);
    const uint64_t idat_data = 8 + 25 + 18 + 193 + 8;
    {
        SCOPED_TRACE("a bad filter type in row 5");
        bytes rows = raw;
        rows[5 * 17] = 9;
        const bytes z = deflated(rows);
        // Somewhere in the IDAT chunk's data: ISA-L has taken the whole
        // small stream by then, zlib less of it.
        expect_detail(
            join(capture(z)),
            {VXPNG_EIMAGE, VXPNG_DAMAGE_FILTER, "IDAT", 3, -1, idat_data + z.size(), 5, idat_data + 1},
            false);
    }
    {
        SCOPED_TRACE("a wrong Adler-32");
        bytes z = deflated(raw);
        z.back() ^= 1;
        const bytes file = join(capture(z));
        int rc = 0;
        const vxpng_damage d = load_detail(file, VXPNG_LOAD_DECODER_FAST, &rc);
        EXPECT_EQ(rc, VXPNG_EIMAGE);
        EXPECT_EQ(d.kind, VXPNG_DAMAGE_ADLER);
        EXPECT_EQ(std::string(d.chunk_type), "IDAT");
        EXPECT_EQ(d.row, 16);
        const vxpng_damage s = load_detail(file, VXPNG_LOAD_DECODER_LIBSPNG, &rc);
        EXPECT_EQ(rc, VXPNG_EIMAGE);
        EXPECT_EQ(s.kind, VXPNG_DAMAGE_ADLER);
    }
    {
        SCOPED_TRACE("a stream that ends after 10 rows");
        const bytes file = join(capture(deflated(bytes(raw.begin(), raw.begin() + 10 * 17))));
        for (uint32_t flags : {VXPNG_LOAD_DECODER_FAST, VXPNG_LOAD_DECODER_LIBSPNG}) {
            int rc = 0;
            const vxpng_damage d = load_detail(file, flags, &rc);
            EXPECT_EQ(rc, VXPNG_EIMAGE);
            EXPECT_EQ(d.kind, VXPNG_DAMAGE_STREAM_END) << vxpng_damage_text(d.kind);
            EXPECT_EQ(d.row, 10);
            EXPECT_EQ(std::string(d.chunk_type), "IDAT");
            EXPECT_EQ(d.chunk_index, 3u);
        }
    }
}

// The image data of a 64x512 grey picture in stored blocks, cut into
// IDAT chunks of 100 bytes: the pipeline's worker rebuilds its rows in
// blocks handed over behind the inflater, yet a bad filter byte (alone, or
// before a later fault) is reported as the one-thread decode reports it,
// in the same chunk, at the same offset and row.
TEST(DamageReport, PipelinedDecodeNamesTheSamePlace)
{
    const uint32_t w = 64, h = 512;
    const bytes ihdr{0, 0, 0, 64, 0, 0, 2, 0, 8, 0, 0, 0, 0};
    struct fault {
        const char *name;
        std::vector<uint32_t> bad_rows; // filter byte 7 there
        bool damaged_end;               // and the stream's last bytes changed
    };
    const fault faults[] = {
        {"row 1", {1}, false},
        {"row 70", {70}, false},
        {"row 300", {300}, false},
        {"the last row", {511}, false},
        {"rows 130 and 400", {130, 400}, false},
        {"row 100, then a bad Adler-32", {100}, true},
    };
    for (const fault &f : faults) {
        SCOPED_TRACE(f.name);
        bytes rows = rows_of(w, h);
        for (uint32_t y : f.bad_rows) rows[size_t(y) * (w + 1)] = 7;
        uLongf size = compressBound(uLong(rows.size()));
        bytes z(size);
        ASSERT_EQ(compress2(z.data(), &size, rows.data(), uLong(rows.size()), 0), Z_OK);
        z.resize(size);
        if (f.damaged_end) z.back() ^= 0x5a;
        bytes record{0};
        record.insert(record.end(), device.begin(), device.end());
        std::vector<chunk> chunks{{"IHDR", ihdr}, {"vxHD", header_data()}, {"vxRC", record}};
        for (size_t at = 0; at < z.size(); at += 100)
            chunks.push_back(
                {"IDAT", bytes(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + 100)))});
        chunks.push_back({"IEND", {}});
        const bytes file = join(chunks);
        int one_rc = 0, piped_rc = 0;
        const vxpng_damage one = load_detail(file, VXPNG_LOAD_DECODER_FAST, &one_rc);
        const vxpng_damage piped =
            load_detail(file, VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET, &piped_rc);
        EXPECT_EQ(one_rc, VXPNG_EIMAGE);
        EXPECT_EQ(one.kind, VXPNG_DAMAGE_FILTER) << vxpng_damage_text(one.kind);
        EXPECT_EQ(one.row, int64_t(f.bad_rows[0]));
        EXPECT_EQ(piped_rc, one_rc);
        EXPECT_EQ(piped.kind, one.kind);
        EXPECT_EQ(std::string(piped.chunk_type), std::string(one.chunk_type));
        EXPECT_EQ(piped.chunk_index, one.chunk_index);
        EXPECT_EQ(piped.offset, one.offset);
        EXPECT_EQ(piped.row, one.row);
    }
}

TEST(DamageReport, ASuccessLeavesNoDetail)
{
    int rc = 0;
    const vxpng_damage d = load_detail(join(capture(deflated(rows_of(16, 16)))), 0, &rc);
    EXPECT_EQ(rc, VXPNG_OK);
    EXPECT_EQ(d.kind, VXPNG_DAMAGE_NONE);
    EXPECT_EQ(vxpng_outcome_detail(nullptr), VXPNG_EARG);
    for (int kind = VXPNG_DAMAGE_NONE; kind <= VXPNG_DAMAGE_LIMIT; kind++)
        EXPECT_STRNE(vxpng_damage_text(kind), "unknown damage");
}

} // namespace
