// The writer's coder and its parts: every file libpng, libspng and the
// library read back as written, on pictures that exercise the coder's
// paths (runs, stored blocks, narrow rows, sub-byte depths); files cut into
// parts carry a vxPT table whose every part inflates on its own to exactly
// its rows; and the table's reader refuses every hostile table.
#include <gtest/gtest.h>

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "part_table.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "support.h"

using namespace vxtest;

namespace {

// Picks the formula make_map fills a map by.
enum class content { depth, noise, flat, stripes };

// 16-bit-like depth (smooth rows with holes of zeros), random bytes (which
// code as stored blocks), one value, or alternating flat and noisy bands.
bytes make_map(content what, size_t size, uint32_t height)
{
    bytes map(size);
    const bytes noise = pattern(size, 9);
    // Bytes per row, from which x and y below count bytes and rows, not pixels. A height of 0
    // gives 0 here and keeps both divisions from dividing by zero.
    const size_t row = height ? size / height : 0;
    for (size_t i = 0; i < size; i++) {
        const size_t y = row ? i / row : 0, x = row ? i % row : 0;
        switch (what) {
        case content::depth:
            // A hole covers 40 bytes by 30 rows: x 0 to 39 of rows 0 to 29 gives 0 + 0, and x 200
            // to 239 of the same rows gives 5, again 0 modulo 5. Outside the holes odd bytes are
            // constant, so with 16-bit samples only the even byte varies: x = 100, y = 20 gives 40
            // plus 0 to 3. The cast wraps the sum at 256 on wide rows.
            map[i] = (x / 40 + y / 30) % 5 == 0
                         ? 0
                         : static_cast<unsigned char>(i & 1 ? 0x0B : (x + y) / 3 + (noise[i] & 3));
            break;
        case content::noise: map[i] = noise[i]; break;
        case content::flat: map[i] = 0x5A; break;
        // Bands of eight rows: 0 to 7 are zero, 8 to 15 noise, and so on, so the coder has to
        // change over within one picture.
        case content::stripes: map[i] = (y / 8) % 2 ? noise[i] : 0; break;
        }
    }
    return map;
}

// One picture and the options it is written with. The parts field is what is asked for and may
// differ from parts_written: 0 with three threads gives three parts, and 20 parts of a nine-row
// picture give nine.
struct write_case {
    const char *name;
    uint32_t width, height;
    uint8_t color_type, bit_depth;
    content what;
    int level;
    uint32_t parts, threads;
    uint32_t parts_written; // parts the table should list (1: no table)
};

// Writes the picture to a temporary stream and reads it back. An empty result stands for a failure
// at any step, which the caller can tell apart because a PNG is never empty.
bytes write_file(const vxpng_picture &pic, const vxpng_write_options &options)
{
    FILE *out = temp_stream();
    if (!out) return {};
    // One small record goes into each file, so the part table is tested beside the library's other
    // chunk.
    const bytes env = pattern(8, 2);
    const vxpng_record record{5, 8, env.data()};
    bytes file;
    if (vxpng_write_png_with(out, &pic, &record, 1, &options) == VXPNG_OK && std::fflush(out) == 0) {
        // The write position is the file's length. The flush before it and the rewind after it are
        // also what C requires between writing a stream and reading it.
        file.resize(size_t(std::ftell(out)));
        std::rewind(out);
        if (std::fread(file.data(), 1, file.size(), out) != file.size()) file.clear();
    }
    std::fclose(out);
    return file;
}

// Decodes with libspng directly, without the library's loader, so an error shared by the library's
// writer and reader would still show.
bool libspng_map(const bytes &png, bytes *map)
{
    spng_ctx *ctx = spng_ctx_new(0);
    if (!ctx) return false;
    size_t size = 0;
    spng_ihdr ihdr{};
    // The order matters: the context needs its input before it can give a size or header. The &&
    // chain stops at the first error, so the map is sized only from an answer that succeeded.
    bool ok = spng_set_png_buffer(ctx, png.data(), png.size()) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size) == 0 && spng_get_ihdr(ctx, &ihdr) == 0;
    if (ok) {
        map->assign(size, 0);
        ok = spng_decode_image(ctx, map->data(), size, SPNG_FMT_PNG, 0) == 0;
    }
    // SPNG_FMT_PNG gives 16-bit samples in the host's byte order, while the maps compared here are
    // little-endian.
    if (ok && ihdr.bit_depth == 16) vxpng::host16_samples_to_le(map->data(), map->size());
    spng_ctx_free(ctx);
    return ok;
}

// The joined IDAT data and the vxPT chunk's data (empty when none).
void split_file(const bytes &png, bytes *stream, bytes *table, bool *table_before_idat)
{
    *table_before_idat = false;
    // Still false when a vxPT chunk comes up means the table precedes the image data, where a
    // streaming reader can use it.
    bool seen_idat = false;
    // Starts after the 8-byte signature. A chunk is its data plus 12 bytes: length, type and CRC.
    // Joining the IDAT data matters because the table's offsets count bytes of the joined stream,
    // not of the file.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n = be32(&png[at]);
        const std::string type(png.begin() + long(at) + 4, png.begin() + long(at) + 8);
        const auto data = png.begin() + long(at) + 8;
        if (type == "IDAT") {
            stream->insert(stream->end(), data, data + n);
            seen_idat = true;
        }
        if (type == "vxPT") {
            table->assign(data, data + n);
            *table_before_idat = !seen_idat;
        }
        at += 12 + size_t(n);
    }
}

// Raw-inflates the stream from offset with a fresh state, as a reader of
// one part does, until end; returns the bytes inflated, or fails.
bool inflate_part(const bytes &stream, uint64_t offset, uint64_t end, bytes *raw)
{
    // Window bits of -15 mean raw deflate, with no zlib header or checksum expected. The new state
    // has no history, so a match reaching back before the part is an inflate error; this is what
    // proves that a part stands alone.
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    // zlib declares next_in without const but does not write through it.
    z.next_in = const_cast<unsigned char *>(stream.data() + offset);
    z.avail_in = static_cast<uInt>(end - offset);
    unsigned char buf[1 << 14];
    int r = Z_OK;
    // Ends when the range is used up, at the final block or on an error. Output is collected 16
    // KiB at a time, as the part's size is checked by the caller.
    while (r == Z_OK && z.avail_in) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_SYNC_FLUSH);
        raw->insert(raw->end(), buf, buf + (sizeof buf - z.avail_out));
    }
    inflateEnd(&z);
    // A part before the last ends at a flush and leaves Z_OK; the last one holds the final block
    // and gives Z_STREAM_END. Input left over means the stream ended before the range did, so the
    // range was wrong.
    return (r == Z_OK || r == Z_STREAM_END) && z.avail_in == 0;
}

// Runs the test below once for each row of write_cases.
class PartsWriter : public ::testing::TestWithParam<write_case> {};

// First compares the samples from three readers, then takes the stream apart and holds each part
// against the same rows of the whole stream inflated in one go.
TEST_P(PartsWriter, ReadersGetTheSamplesAndEveryPartInflatesAlone)
{
    const write_case c = GetParam();
    const uint64_t row_bytes = vxpng_row_bytes(c.width, c.color_type, c.bit_depth);
    // The sub-byte cases fill whole bytes (200 pixels of 1 bit are 25 bytes, 4 of 4 bits are 2),
    // so there are no padding bits in which the compared maps could differ.
    const bytes map = make_map(c.what, size_t(row_bytes * c.height), c.height);
    vxpng_picture pic{};
    pic.width = c.width;
    pic.height = c.height;
    pic.bit_depth = c.bit_depth;
    pic.color_type = c.color_type;
    pic.map = map.data();
    vxpng_write_options options;
    vxpng_write_options_init(&options);
    options.level = c.level;
    options.parts = c.parts;
    options.threads = c.threads;
    const bytes file = write_file(pic, options);
    ASSERT_FALSE(file.empty());

    reference ref;
    ASSERT_TRUE(referee_decode(file, &ref));
    EXPECT_TRUE(ref.map == map);
    bytes spng;
    ASSERT_TRUE(libspng_map(file, &spng));
    EXPECT_TRUE(spng == map);
    loaded in(file);
    ASSERT_EQ(in.rc, VXPNG_OK);
    EXPECT_TRUE(bytes(in.png.map, in.png.map + in.png.map_size) == map);

    bytes stream, table;
    bool before_idat = false;
    split_file(file, &stream, &table, &before_idat);
    // A picture in one part carries no table, so there is nothing further to check.
    if (c.parts_written == 1) {
        EXPECT_TRUE(table.empty());
        return;
    }
    ASSERT_FALSE(table.empty());
    EXPECT_TRUE(before_idat);
    std::vector<vxpng::image_part> parts;
    ASSERT_EQ(vxpng::parse_part_table(table.data(), table.size(), c.height, stream.size(), &parts),
              vxpng::part_table_fault::none);
    ASSERT_EQ(parts.size(), c.parts_written);
    bytes whole;
    // Each row has a filter byte in front: 640 pixels of 16 bits by 200 rows make 1281 * 200 =
    // 256200 bytes. Unlike inflate_part, uncompress also checks the zlib header and the Adler-32,
    // which must cover all parts together.
    uLongf whole_size = uLongf((row_bytes + 1) * c.height);
    whole.resize(whole_size);
    ASSERT_EQ(uncompress(whole.data(), &whole_size, stream.data(), uLong(stream.size())), Z_OK);
    for (size_t k = 0; k < parts.size(); k++) {
        // A part runs up to the next one's row and offset. The last runs to the picture's height
        // and stops 4 bytes short of the stream's end, where the Adler-32 lies.
        const uint32_t last = k + 1 < parts.size() ? parts[k + 1].first_row : c.height;
        const uint64_t end = k + 1 < parts.size() ? parts[k + 1].offset : stream.size() - 4;
        bytes raw;
        ASSERT_TRUE(inflate_part(stream, parts[k].offset, end, &raw)) << "part " << k;
        // Where the part's rows start in the whole: in a picture one byte wide, part 4 of single
        // rows starts at 4 * 2 = 8.
        const size_t from = size_t(parts[k].first_row * (row_bytes + 1));
        ASSERT_EQ(raw.size(), (last - parts[k].first_row) * (row_bytes + 1)) << "part " << k;
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), whole.begin() + long(from))) << "part " << k;
        // A later part's first row never reads the row above.
        if (k) {
            // The first byte of a row is its filter: 0 (None) and 1 (Sub) stay within the row,
            // while 2 to 4 use the one above. Part 0 is exempt because PNG takes the row above the
            // first as zeros.
            EXPECT_LE(raw[0], 1) << "part " << k;
        }
    }
}

// Covers levels 0 to 3, and part counts that are taken as given, derived from the threads, cut to
// the number of rows or cut to the writer's limit.
const write_case write_cases[] = {
    {"depth16_level1", 640, 200, 0, 16, content::depth, 1, 1, 1, 1},
    {"depth16_level0", 640, 200, 0, 16, content::depth, 0, 1, 1, 1},
    {"depth16_level0_parts", 1024, 700, 0, 16, content::depth, 0, 3, 2, 3},
    {"depth16_level2_parts", 640, 200, 0, 16, content::depth, 2, 3, 2, 3},
    {"depth16_level3_parts", 300, 90, 0, 16, content::depth, 3, 2, 1, 2},
    {"depth16_parts_two_threads", 1024, 700, 0, 16, content::depth, 1, 2, 2, 2},
    {"depth16_parts_one_thread", 1024, 700, 0, 16, content::depth, 1, 4, 1, 4},
    {"depth16_one_part_per_thread", 1024, 300, 0, 16, content::depth, 1, 0, 3, 3},
    {"noise_stored_blocks_parts", 777, 333, 0, 8, content::noise, 1, 3, 3, 3},
    // Parts of more than one IDAT chunk each, and one part of several.
    {"noise_parts_of_several_chunks", 2000, 1300, 0, 8, content::noise, 1, 2, 2, 2},
    {"noise_one_part_of_several_chunks", 2000, 1300, 0, 8, content::noise, 0, 1, 1, 1},
    {"flat_long_runs", 4000, 300, 0, 16, content::flat, 1, 2, 2, 2},
    {"flat_level0", 4000, 300, 0, 16, content::flat, 0, 1, 1, 1},
    {"stripes_rgb8", 513, 260, 2, 8, content::stripes, 1, 2, 2, 2},
    {"rgba16_parts", 129, 70, 6, 16, content::depth, 1, 5, 2, 5},
    {"grey_alpha8", 200, 60, 4, 8, content::stripes, 0, 1, 1, 1},
    {"grey1bit", 200, 50, 0, 1, content::noise, 1, 2, 1, 2},
    {"grey4bit_narrow", 4, 40, 0, 4, content::depth, 1, 1, 1, 1},
    {"one_pixel", 1, 1, 0, 16, content::depth, 1, 1, 1, 1},
    {"one_column_many_parts", 1, 9, 0, 8, content::noise, 1, 20, 4, 9},
    {"more_parts_than_the_limit", 8, 1100, 0, 8, content::stripes, 1, 5000, 2, VXPNG_WRITE_MAX_PARTS},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PartsWriter, ::testing::ValuesIn(write_cases),
                         [](const ::testing::TestParamInfo<write_case> &info) { return info.param.name; });

// ---- The table's reader ------------------------------------------------

bytes table_bytes(unsigned char version, uint32_t count, const std::vector<vxpng::image_part> &parts)
{
    // Lays out a version byte, a big-endian count, then per part a 4-byte row and an 8-byte
    // offset, high half first. The count is passed separately so that a case can make it disagree
    // with the entries.
    bytes t(vxpng::part_table_head + parts.size() * vxpng::part_table_entry);
    t[0] = version;
    vxpng::store_be32(&t[1], count);
    for (size_t k = 0; k < parts.size(); k++) {
        unsigned char *e = &t[vxpng::part_table_head + k * vxpng::part_table_entry];
        vxpng::store_be32(e, parts[k].first_row);
        vxpng::store_be32(e + 4, static_cast<uint32_t>(parts[k].offset >> 32));
        vxpng::store_be32(e + 8, static_cast<uint32_t>(parts[k].offset));
    }
    return t;
}

// A table's bytes, the picture height and joined stream size it is parsed against, and the fault
// expected.
struct table_case {
    const char *name;
    bytes data;
    uint32_t height;
    uint64_t stream_size;
    vxpng::part_table_fault fault;
};

std::vector<table_case> table_cases()
{
    using vxpng::part_table_fault;
    // Without a stream size an offset cannot be checked against the end, so even UINT64_MAX - 1 is
    // accepted below.
    const uint64_t unknown = vxpng::stream_size_unknown;
    // The count says two, but the second entry lacks its last byte.
    bytes cut = table_bytes(1, 2, {{0, 2}, {10, 500}});
    cut.pop_back();
    // Where a table breaks several rules, the expected fault fixes the order of checks:
    // more_parts_than_rows also has a row past the picture, yet must give count. Offsets must be
    // five bytes apart: 7 after 2 is read, 6 is refused. In offset_wraps, UINT64_MAX - 1 plus 5
    // wraps to 3, just the next offset, so a check that adds without minding overflow would let it
    // through.
    return {
        {"in_order", table_bytes(1, 3, {{0, 2}, {10, 500}, {20, 900}}), 30, 1000, part_table_fault::none},
        {"in_order_size_unknown", table_bytes(1, 2, {{0, 2}, {29, 7}}), 30, unknown, part_table_fault::none},
        {"one_part", table_bytes(1, 1, {{0, 2}}), 1, 7, part_table_fault::none},
        {"empty_chunk", {}, 30, 1000, part_table_fault::length},
        {"head_only_cut", {1, 0, 0}, 30, 1000, part_table_fault::length},
        {"other_version", table_bytes(2, 1, {{0, 2}}), 30, 1000, part_table_fault::version},
        {"count_above_entries", table_bytes(1, 3, {{0, 2}, {10, 500}}), 30, 1000, part_table_fault::length},
        {"count_below_entries", table_bytes(1, 1, {{0, 2}, {10, 500}}), 30, 1000, part_table_fault::length},
        {"count_huge", table_bytes(1, 0xFFFFFFFFu, {{0, 2}}), 30, 1000, part_table_fault::length},
        {"entry_cut_short", cut, 30, 1000, part_table_fault::length},
        {"no_parts", table_bytes(1, 0, {}), 30, 1000, part_table_fault::count},
        {"more_parts_than_rows", table_bytes(1, 3, {{0, 2}, {1, 100}, {2, 200}}), 2, 1000,
         part_table_fault::count},
        {"first_row_not_zero", table_bytes(1, 2, {{1, 2}, {10, 500}}), 30, 1000, part_table_fault::first},
        {"first_offset_not_two", table_bytes(1, 2, {{0, 0}, {10, 500}}), 30, 1000, part_table_fault::first},
        {"rows_repeated", table_bytes(1, 3, {{0, 2}, {10, 500}, {10, 900}}), 30, 1000,
         part_table_fault::rows},
        {"rows_backwards", table_bytes(1, 3, {{0, 2}, {20, 500}, {10, 900}}), 30, 1000,
         part_table_fault::rows},
        {"row_past_picture", table_bytes(1, 2, {{0, 2}, {30, 500}}), 30, 1000, part_table_fault::rows},
        {"row_far_past_picture", table_bytes(1, 2, {{0, 2}, {0xFFFFFFFFu, 500}}), 30, 1000,
         part_table_fault::rows},
        {"offsets_backwards", table_bytes(1, 3, {{0, 2}, {10, 900}, {20, 500}}), 30, 1000,
         part_table_fault::offsets},
        {"offsets_repeated", table_bytes(1, 3, {{0, 2}, {10, 500}, {20, 500}}), 30, 1000,
         part_table_fault::offsets},
        {"offsets_too_close", table_bytes(1, 2, {{0, 2}, {10, 6}}), 30, 1000, part_table_fault::offsets},
        {"offset_past_stream", table_bytes(1, 2, {{0, 2}, {10, 1000}}), 30, 1000, part_table_fault::offsets},
        {"offset_into_adler", table_bytes(1, 2, {{0, 2}, {10, 996}}), 30, 1000, part_table_fault::offsets},
        {"offset_near_two_to_64", table_bytes(1, 2, {{0, 2}, {10, UINT64_MAX - 1}}), 30, unknown,
         part_table_fault::none},
        {"offset_wraps", table_bytes(1, 3, {{0, 2}, {10, UINT64_MAX - 1}, {20, 3}}), 30, unknown,
         part_table_fault::offsets},
        {"stream_too_short", table_bytes(1, 1, {{0, 2}}), 30, 4, part_table_fault::offsets},
    };
}

TEST(PartTable, HostileTablesAreRefusedAndGoodOnesRead)
{
    for (const table_case &c : table_cases()) {
        // Starts with a made-up entry, so that a refusal which leaves the vector untouched fails
        // the emptiness check below.
        std::vector<vxpng::image_part> parts{{7, 7}};
        const vxpng::part_table_fault got =
            vxpng::parse_part_table(c.data.data(), c.data.size(), c.height, c.stream_size, &parts);
        EXPECT_EQ(got, c.fault) << c.name << ": " << vxpng::part_table_fault_text(got);
        if (got != vxpng::part_table_fault::none) {
            EXPECT_TRUE(parts.empty()) << c.name;
            continue;
        }
        ASSERT_FALSE(parts.empty()) << c.name;
        EXPECT_EQ(parts[0].first_row, 0u) << c.name;
        // Checks what users of a parsed table rely on: rows rise strictly and stay inside the
        // picture, and offsets keep their least distance. Together with the first row being 0, no
        // row is left without a part.
        for (size_t k = 1; k < parts.size(); k++) {
            EXPECT_GT(parts[k].first_row, parts[k - 1].first_row) << c.name;
            EXPECT_LT(parts[k].first_row, c.height) << c.name;
            EXPECT_GE(parts[k].offset, parts[k - 1].offset + vxpng::part_min_bytes) << c.name;
        }
    }
}

TEST(PartTable, WrittenTableReadsBack)
{
    // The last offset is above 32 bits, so it reads back right only if its high half (5) and low
    // half (0) are both stored and in order.
    const std::vector<vxpng::image_part> parts{{0, 2}, {100, 70000}, {200, uint64_t(5) << 32}};
    vxpng::out_buffer out;
    ASSERT_TRUE(vxpng::write_part_table(out, parts.data(), parts.size()));
    // One chunk: length, type, data, CRC.
    ASSERT_EQ(out.size, 12 + vxpng::part_table_head + 3 * vxpng::part_table_entry);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data) + 4, 4), "vxPT");
    std::vector<vxpng::image_part> back;
    // Skips the chunk's length and type, and leaves out those 8 bytes and the 4 of the CRC. There
    // is no image stream here, hence the unknown size.
    ASSERT_EQ(vxpng::parse_part_table(out.data + 8, out.size - 12, 300, vxpng::stream_size_unknown, &back),
              vxpng::part_table_fault::none);
    ASSERT_EQ(back.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(back[k].first_row, parts[k].first_row);
        EXPECT_EQ(back[k].offset, parts[k].offset);
    }
}

TEST(PartsWriter, OptionsOutOfRangeAreRefusedAndNullMeansDefaults)
{
    const bytes map(64, 3);
    vxpng_picture pic{};
    pic.width = 8;
    pic.height = 8;
    pic.bit_depth = 8;
    pic.color_type = 0;
    pic.map = map.data();
    vxpng_write_options options;
    vxpng_write_options_init(&options);
    EXPECT_EQ(options.level, VXPNG_LEVEL_DEFAULT);
    EXPECT_EQ(options.threads, 1u);
    EXPECT_EQ(options.parts, 1u);
    // One above the highest level used in write_cases.
    options.level = 4;
    FILE *out = temp_stream();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(vxpng_write_png_with(out, &pic, nullptr, 0, &options), VXPNG_EARG);
    // The refusal comes before anything is written, which also lets the next call use the same
    // stream from its start.
    EXPECT_EQ(std::ftell(out), 0);
    EXPECT_EQ(vxpng_write_png_with(out, &pic, nullptr, 0, nullptr), VXPNG_OK);
    std::fclose(out);
}

} // namespace
