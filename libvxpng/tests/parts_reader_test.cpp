// The reader's parts: a file cut into parts decodes by them, on the pool's
// threads, to the samples written; a table beside valid image data that
// lies about it is refused part by part and the load still gives libpng's
// samples; and on a damaged file a load with parts gives the code and the
// damage report of a one-thread load, which it falls back to.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "part_table.h"
#include "parts_decode.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "support.h"

using namespace vxtest;

namespace {

bytes write_parts(const vxpng_picture &pic, uint32_t parts)
{
    vxpng_write_options options;
    vxpng_write_options_init(&options);
    options.parts = parts;
    options.threads = 2;
    FILE *out = temp_stream();
    if (!out) return {};
    bytes file;
    if (vxpng_write_png_with(out, &pic, nullptr, 0, &options) == VXPNG_OK && std::fflush(out) == 0) {
        file.resize(size_t(std::ftell(out)));
        std::rewind(out);
        if (std::fread(file.data(), 1, file.size(), out) != file.size()) file.clear();
    }
    std::fclose(out);
    return file;
}

// Smooth 16-bit depth with holes, or any other kind from the same bytes.
bytes depth_map(size_t row_bytes, uint32_t height)
{
    bytes map(row_bytes * height);
    const bytes noise = pattern(map.size(), 3);
    for (size_t i = 0; i < map.size(); i++) {
        const size_t x = i % row_bytes, y = i / row_bytes;
        map[i] = (x / 50 + y / 20) % 7 == 0
                     ? 0
                     : static_cast<unsigned char>(i & 1 ? 0x07 : x / 3 + y + (noise[i] & 7));
    }
    return map;
}

struct load_result {
    int rc = 0;
    vxpng_damage damage{};
    bytes map;
};

// A load from memory with every picture allowed on several threads (parts
// on) or none (one thread, stream order).
load_result load(const bytes &file, bool threads)
{
    vxpng_load_options options{};
    options.flags = VXPNG_LOAD_ANY_PNG | VXPNG_LOAD_PIPELINE_SET | VXPNG_LOAD_DECODER_FAST;
    options.pipeline_min_bytes = threads ? 0 : UINT64_MAX;
    png_file png{};
    load_result r;
    r.rc = vxpng_load_memory(file.data(), file.size(), &options, &png, nullptr);
    vxpng_outcome_detail(&r.damage);
    if (r.rc == VXPNG_OK) r.map.assign(png.map, png.map + png.map_size);
    free_png_file(&png);
    return r;
}

// The joined IDAT data, and the vxPT chunk's data.
void stream_and_table(const bytes &png, bytes *stream, bytes *table)
{
    for (const chunk &c : split(png)) {
        if (c.type == "IDAT") stream->insert(stream->end(), c.data.begin(), c.data.end());
        if (c.type == "vxPT") *table = c.data;
    }
}

bytes table_of(const std::vector<vxpng::image_part> &parts)
{
    bytes t(vxpng::part_table_head + parts.size() * vxpng::part_table_entry);
    t[0] = vxpng::part_table_version;
    vxpng::store_be32(&t[1], uint32_t(parts.size()));
    for (size_t k = 0; k < parts.size(); k++) {
        unsigned char *e = &t[vxpng::part_table_head + k * vxpng::part_table_entry];
        vxpng::store_be32(e, parts[k].first_row);
        vxpng::store_be32(e + 4, uint32_t(parts[k].offset >> 32));
        vxpng::store_be32(e + 8, uint32_t(parts[k].offset));
    }
    return t;
}

// The file with its vxPT chunk's data replaced (or a table put before the
// first IDAT when it has none).
bytes with_table(const bytes &png, const bytes &table)
{
    std::vector<chunk> chunks = split(png);
    bool put = false;
    for (chunk &c : chunks)
        if (c.type == "vxPT") {
            c.data = table;
            put = true;
        }
    if (!put)
        for (size_t i = 0; i < chunks.size(); i++)
            if (chunks[i].type == "IDAT") {
                chunks.insert(chunks.begin() + long(i), chunk{"vxPT", table});
                break;
            }
    return join(chunks);
}

// decode_parts on the file's own stream and table, the stream handed over
// in three pieces: 0, or parts_refused.
int decode_by_table(const bytes &png, const bytes &table, bytes *map)
{
    bytes stream, own;
    stream_and_table(png, &stream, &own);
    const std::vector<chunk> chunks = split(png);
    const bytes &ihdr = chunks.at(0).data;
    const uint32_t width = vxpng::load_be32(&ihdr[0]), height = vxpng::load_be32(&ihdr[4]);
    vxpng::picture_rows rows{};
    rows.height = height;
    rows.bit_depth = ihdr[8];
    rows.row_bits = vxpng::row_bits_of(width, ihdr[9], ihdr[8]);
    rows.row_bytes = uint32_t(vxpng::row_bytes_of(width, ihdr[9], ihdr[8]));
    rows.bpp = vxpng::filter_bpp_of(ihdr[9], ihdr[8]);
    std::vector<vxpng::image_part> parts;
    if (vxpng::parse_part_table(table.data(), table.size(), height, stream.size(), &parts) !=
        vxpng::part_table_fault::none)
        return vxpng::parts_refused;
    map->assign(size_t(rows.row_bytes) * height, 0);
    const size_t a = stream.size() / 3, b = 2 * stream.size() / 3 + 1;
    const vxpng::stream_piece pieces[3] = {
        {stream.data(), a}, {stream.data() + a, b - a}, {stream.data() + b, stream.size() - b}};
    return vxpng::decode_parts(rows, map->data(), rows.row_bytes, pieces, 3, stream.size(), parts, 4);
}

// ---- Files the writer cut into parts ----------------------------------

struct parts_case {
    const char *name;
    uint32_t width, height;
    uint8_t color_type, bit_depth;
    uint32_t parts;
};

class PartsReader : public ::testing::TestWithParam<parts_case> {};

TEST_P(PartsReader, DecodesByItsPartsToTheSamplesWritten)
{
    const parts_case c = GetParam();
    const size_t row_bytes = size_t(vxpng_row_bytes(c.width, c.color_type, c.bit_depth));
    bytes map = depth_map(row_bytes, c.height);
    clear_padding(map, c.width, c.height, vxpng::pixel_bits_of(c.color_type, c.bit_depth));
    vxpng_picture pic{};
    pic.width = c.width;
    pic.height = c.height;
    pic.color_type = c.color_type;
    pic.bit_depth = c.bit_depth;
    pic.map = map.data();
    const bytes file = write_parts(pic, c.parts);
    ASSERT_FALSE(file.empty());
    bytes stream, table, by_parts;
    stream_and_table(file, &stream, &table);
    ASSERT_FALSE(table.empty());
    ASSERT_EQ(decode_by_table(file, table, &by_parts), 0);
    EXPECT_TRUE(by_parts == map);
    const load_result threads = load(file, true), one = load(file, false);
    ASSERT_EQ(threads.rc, VXPNG_OK);
    ASSERT_EQ(one.rc, VXPNG_OK);
    EXPECT_TRUE(threads.map == map);
    EXPECT_TRUE(one.map == map);
}

const parts_case parts_cases[] = {
    {"depth16_two_parts", 640, 240, 0, 16, 2}, {"depth16_eight_parts", 333, 500, 0, 16, 8},
    {"rgb8_three_parts", 257, 90, 2, 8, 3},    {"rgba16_five_parts", 61, 77, 6, 16, 5},
    {"grey8_a_part_per_row", 9, 12, 0, 8, 12}, {"grey1bit_parts", 203, 64, 0, 1, 4},
    {"grey_alpha8_parts", 100, 50, 4, 8, 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartsReader, ::testing::ValuesIn(parts_cases),
                         [](const ::testing::TestParamInfo<parts_case> &info) { return info.param.name; });

// ---- Tables that lie about valid image data ---------------------------

// A 16-bit picture in four parts, its stream and its true table.
struct base_file {
    bytes map, file, stream;
    std::vector<vxpng::image_part> parts;
    uint32_t height = 120;
};

base_file make_base()
{
    base_file b;
    b.map = depth_map(300 * 2, b.height);
    vxpng_picture pic{};
    pic.width = 300;
    pic.height = b.height;
    pic.bit_depth = 16;
    pic.map = b.map.data();
    b.file = write_parts(pic, 4);
    bytes table;
    stream_and_table(b.file, &b.stream, &table);
    vxpng::parse_part_table(table.data(), table.size(), b.height, b.stream.size(), &b.parts);
    return b;
}

struct lie_case {
    const char *name;
    void (*change)(std::vector<vxpng::image_part> &parts, uint64_t stream_size);
    bool holds; // the changed table still describes the stream truly
};

const lie_case lie_cases[] = {
    {"true_table", [](std::vector<vxpng::image_part> &, uint64_t) {}, true},
    // Two parts read as one: the flush between them is inside a part, which
    // still inflates on its own to exactly its rows.
    {"two_parts_merged", [](std::vector<vxpng::image_part> &p, uint64_t) { p.erase(p.begin() + 2); }, true},
    {"offset_a_byte_late", [](std::vector<vxpng::image_part> &p, uint64_t) { p[2].offset += 1; }, false},
    {"offset_a_byte_early", [](std::vector<vxpng::image_part> &p, uint64_t) { p[2].offset -= 1; }, false},
    {"offset_inside_a_part",
     [](std::vector<vxpng::image_part> &p, uint64_t) { p[1].offset = (p[1].offset + p[2].offset) / 2; },
     false},
    {"row_one_late", [](std::vector<vxpng::image_part> &p, uint64_t) { p[2].first_row += 1; }, false},
    {"row_one_early", [](std::vector<vxpng::image_part> &p, uint64_t) { p[2].first_row -= 1; }, false},
    {"row_moved_next_to_the_next_part",
     [](std::vector<vxpng::image_part> &p, uint64_t) { p[1].first_row = p[2].first_row - 1; }, false},
    {"last_part_at_the_stream_end",
     [](std::vector<vxpng::image_part> &p, uint64_t size) { p.back().offset = size - 5; }, false},
    {"a_part_split_where_there_is_no_flush",
     [](std::vector<vxpng::image_part> &p, uint64_t) {
         p.insert(p.begin() + 2, vxpng::image_part{p[1].first_row + 3, (p[1].offset + p[2].offset) / 2});
     },
     false},
};

class LyingTable : public ::testing::TestWithParam<lie_case> {};

TEST_P(LyingTable, IsRefusedAndTheLoadGivesTheSamples)
{
    const lie_case c = GetParam();
    const base_file b = make_base();
    ASSERT_EQ(b.parts.size(), 4u);
    std::vector<vxpng::image_part> parts = b.parts;
    c.change(parts, b.stream.size());
    const bytes table = table_of(parts);
    const bytes file = with_table(b.file, table);
    bytes by_parts;
    const int rc = decode_by_table(file, table, &by_parts);
    if (c.holds) {
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(by_parts == b.map);
    } else {
        EXPECT_EQ(rc, vxpng::parts_refused);
    }
    const load_result r = load(file, true);
    ASSERT_EQ(r.rc, VXPNG_OK);
    EXPECT_TRUE(r.map == b.map);
}

INSTANTIATE_TEST_SUITE_P(Cases, LyingTable, ::testing::ValuesIn(lie_cases),
                         [](const ::testing::TestParamInfo<lie_case> &info) { return info.param.name; });

// A picture whose rows all use filter Up, compressed by zlib with a flush
// at row `cut` of the given kind: a true table (offsets and rows right)
// still does not hold when the second part's first row reads the row above
// (full flush) or its data reaches back into the first part (sync flush).
bytes hand_made(int flush, unsigned first_filter, uint32_t cut, bytes *map, bytes *table)
{
    const uint32_t width = 64, height = 40;
    const size_t raw_row = width + 1;
    bytes raw(raw_row * height);
    const bytes noise = pattern(raw.size(), 5);
    for (uint32_t y = 0; y < height; y++) {
        raw[y * raw_row] = y == cut ? static_cast<unsigned char>(first_filter) : 2;
        // Rows repeat, so that deflate refers back to earlier ones.
        for (uint32_t x = 0; x < width; x++) raw[y * raw_row + 1 + x] = noise[x] & 0x0F;
    }
    z_stream z{};
    deflateInit(&z, 6);
    bytes stream(compressBound(uLong(raw.size())) + 64);
    z.next_out = stream.data();
    z.avail_out = uInt(stream.size());
    z.next_in = raw.data();
    z.avail_in = uInt(cut * raw_row);
    deflate(&z, flush);
    const uint64_t second = z.total_out;
    z.next_in = raw.data() + cut * raw_row;
    z.avail_in = uInt((height - cut) * raw_row);
    deflate(&z, Z_FINISH);
    stream.resize(z.total_out);
    deflateEnd(&z);
    *table = table_of({{0, 2}, {cut, second}});
    bytes ihdr(13, 0);
    vxpng::store_be32(&ihdr[0], width);
    vxpng::store_be32(&ihdr[4], height);
    ihdr[8] = 8;
    const bytes png = join({{"IHDR", ihdr}, {"vxPT", *table}, {"IDAT", stream}, {"IEND", {}}});
    reference ref;
    if (referee_decode(png, &ref)) *map = ref.map;
    return png;
}

struct hand_case {
    const char *name;
    int flush;
    unsigned first_filter;
    bool holds;
};

const hand_case hand_cases[] = {
    {"full_flush_first_row_none", Z_FULL_FLUSH, 0, true},
    {"full_flush_first_row_sub", Z_FULL_FLUSH, 1, true},
    {"full_flush_first_row_up", Z_FULL_FLUSH, 2, false},
    {"full_flush_first_row_paeth", Z_FULL_FLUSH, 4, false},
    {"sync_flush_reaches_back", Z_SYNC_FLUSH, 0, false},
};

class HandMadeParts : public ::testing::TestWithParam<hand_case> {};

TEST_P(HandMadeParts, HoldOnlyWhenEachPartStandsAlone)
{
    const hand_case c = GetParam();
    bytes map, table, by_parts;
    const bytes png = hand_made(c.flush, c.first_filter, 17, &map, &table);
    ASSERT_FALSE(map.empty());
    EXPECT_EQ(decode_by_table(png, table, &by_parts), c.holds ? 0 : vxpng::parts_refused);
    if (c.holds) {
        EXPECT_TRUE(by_parts == map);
    }
    const load_result r = load(png, true);
    ASSERT_EQ(r.rc, VXPNG_OK);
    EXPECT_TRUE(r.map == map);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandMadeParts, ::testing::ValuesIn(hand_cases),
                         [](const ::testing::TestParamInfo<hand_case> &info) { return info.param.name; });

// Tables the parser sets aside: two of them, or one after the image data.
TEST(PartsReader, TablesSetAsideLeaveTheStreamOrderDecode)
{
    const base_file b = make_base();
    std::vector<chunk> chunks = split(b.file);
    std::vector<chunk> twice, after;
    for (const chunk &c : chunks) {
        if (c.type != "vxPT") after.push_back(c);
        if (c.type == "IEND") after.insert(after.end() - 1, chunk{"vxPT", table_of(b.parts)});
        twice.push_back(c);
        if (c.type == "vxPT") twice.push_back(c);
    }
    for (const bytes &file : {join(twice), join(after)}) {
        const load_result r = load(file, true);
        ASSERT_EQ(r.rc, VXPNG_OK);
        EXPECT_TRUE(r.map == b.map);
    }
}

// ---- Damage: the same verdict with parts as without -------------------

bool same_damage(const vxpng_damage &a, const vxpng_damage &b)
{
    return a.kind == b.kind && std::strcmp(a.chunk_type, b.chunk_type) == 0 && a.record_id == b.record_id &&
           a.chunk_index == b.chunk_index && a.offset == b.offset && a.row == b.row;
}

// The file with byte at (of the whole file) changed, the CRC of the chunk
// that holds it made right again when fix_crc, so that the damage reaches
// the inflater.
bytes flipped(const bytes &png, size_t at, unsigned char mask, bool fix_crc)
{
    bytes out = png;
    out[at] ^= mask;
    if (!fix_crc) return out;
    for (size_t c = 8; c + 12 <= out.size();) {
        const uint32_t n = vxpng::load_be32(&out[c]);
        if (at >= c + 8 && at < c + 8 + n) {
            vxpng::store_be32(&out[c + 8 + n], vxpng::crc_update(vxpng::crc_start(), &out[c + 4], n + 4));
            break;
        }
        c += 12 + size_t(n);
    }
    return out;
}

TEST(PartsReader, DamagedFilesGiveTheVerdictOfTheStreamOrderDecode)
{
    const base_file b = make_base();
    const bytes &png = b.file;
    size_t idat = 8;
    while (!vxpng::type_is(&png[idat + 4], "IDAT")) idat += 12 + vxpng::load_be32(&png[idat]);
    std::vector<std::pair<std::string, bytes>> damaged;
    // Every few bytes of the image data (CRCs made right), and a few with
    // the CRC left wrong.
    for (size_t at = idat + 8, i = 0; at < png.size() - 12; at += 97, i++)
        damaged.push_back({"byte " + std::to_string(at), flipped(png, at, 1u << (i % 8), i % 5 != 4)});
    // The file cut short all along the image data.
    for (size_t n = idat; n < png.size(); n += 389)
        damaged.push_back({"cut to " + std::to_string(n), bytes(png.begin(), png.begin() + long(n))});
    // The table's own bytes.
    size_t table_at = 8;
    while (!vxpng::type_is(&png[table_at + 4], "vxPT")) table_at += 12 + vxpng::load_be32(&png[table_at]);
    for (size_t at = table_at + 8; at < table_at + 8 + vxpng::load_be32(&png[table_at]); at += 3)
        damaged.push_back({"table byte " + std::to_string(at), flipped(png, at, 0x10, true)});
    for (const auto &d : damaged) {
        const load_result threads = load(d.second, true), one = load(d.second, false);
        EXPECT_EQ(threads.rc, one.rc) << d.first;
        EXPECT_TRUE(same_damage(threads.damage, one.damage)) << d.first;
        EXPECT_TRUE(threads.map == one.map) << d.first;
    }
}

} // namespace
