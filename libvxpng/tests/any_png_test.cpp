// Loading any PNG (VXPNG_LOAD_ANY_PNG): plain PNGs decode as libpng decodes
// them, with no records; the annotation rules still hold where vxHD or vxRC
// chunks appear.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support.h"

using namespace vxtest;

namespace {

std::vector<std::string> suite_files(bool corrupt)
{
    std::vector<std::string> names;
    DIR *dir = opendir(VXPNG_PNGSUITE_DIR);
    if (!dir) return names;
    while (dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        if ((name[0] == 'x') == corrupt) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// One load of data through the stream entry, released on destruction.
struct any_load {
    any_load(const bytes &data, uint32_t flags)
    {
        std::memset(&png, 0, sizeof png);
        const vxpng_load_options options{flags | VXPNG_LOAD_ANY_PNG, 0};
        // fmemopen refuses a zero size; one byte more is never read.
        bytes copy = data;
        copy.push_back(0);
        FILE *stream = fmemopen(copy.data(), data.empty() ? 1 : data.size(), "rb");
        if (!stream) {
            ADD_FAILURE() << "fmemopen failed";
            return;
        }
        rc = vxpng_load_stream(stream, &options, &png, &outcome);
        std::fclose(stream);
    }
    ~any_load() { free_png_file(&png); }
    any_load(const any_load &) = delete;
    any_load &operator=(const any_load &) = delete;
    bool all_zero() const
    {
        static const png_file zero{};
        return std::memcmp(&png, &zero, sizeof png) == 0;
    }
    int rc = -100;
    png_file png;
    vxpng_outcome outcome{-1, -1, -1};
};

TEST(AnyPng, PngSuiteImagesLoadAsLibpngDecodesThem)
{
    const auto names = suite_files(false);
    ASSERT_GT(names.size(), 150u) << "PngSuite images missing from " VXPNG_PNGSUITE_DIR;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const bytes original = read_file(pngsuite(name));
        reference ref;
        ASSERT_TRUE(referee_decode(original, &ref));
        any_load in(original, 0);
        ASSERT_EQ(in.rc, VXPNG_OK) << vxpng_strerror(in.rc);
        EXPECT_EQ(in.outcome.status, VXPNG_STATUS_LOADED);
        EXPECT_EQ(in.png.width, ref.width);
        EXPECT_EQ(in.png.height, ref.height);
        EXPECT_EQ(in.png.bit_depth, ref.bit_depth);
        EXPECT_EQ(in.png.color_type, ref.color_type);
        EXPECT_EQ(in.png.interlace, ref.interlace);
        EXPECT_EQ(in.png.channels, ref.channels);
        EXPECT_EQ(in.png.row_bytes, ref.row_bytes);
        EXPECT_EQ(in.png.record_count, 0u);
        EXPECT_EQ(in.png.format_version, 0u);
        EXPECT_TRUE(bytes(in.png.map, in.png.map + in.png.map_size) == ref.map);
        unsigned char record[1];
        EXPECT_EQ(get_chunk_info(&in.png, 0, record, 0), VXPNG_ENOREC);

        // The records-only walk agrees, the map left out.
        any_load records(original, VXPNG_LOAD_RECORDS_ONLY);
        ASSERT_EQ(records.rc, VXPNG_OK) << vxpng_strerror(records.rc);
        png_file expected = in.png;
        expected.map = nullptr;
        expected.records = records.png.records;
        expected.reserved = 0;
        EXPECT_EQ(std::memcmp(&records.png, &expected, sizeof expected), 0);
    }
}

TEST(AnyPng, CorruptPngSuiteImagesAreRefused)
{
    for (const std::string &name : suite_files(true)) {
        SCOPED_TRACE(name);
        const bytes original = read_file(pngsuite(name));
        any_load in(original, 0);
        EXPECT_LT(in.rc, 0);
        EXPECT_EQ(in.outcome.code, in.rc);
        EXPECT_NE(in.outcome.status, VXPNG_STATUS_LOADED);
        EXPECT_TRUE(in.all_zero());
        // The records-only walk does not read the image data, so it may
        // accept some of these; what it refuses leaves nothing behind.
        any_load records(original, VXPNG_LOAD_RECORDS_ONLY);
        if (records.rc != VXPNG_OK) {
            EXPECT_TRUE(records.all_zero());
        }
    }
}

// The annotation, where present, is held to its rules; only a non-PNG is
// "not annotated".
TEST(AnyPng, AnnotationRulesStillHold)
{
    const bytes plain = read_file(pngsuite("basn0g16.png"));
    const auto base = split(plain);
    const auto with = [&](size_t at, const std::vector<chunk> &extra) {
        auto chunks = base;
        chunks.insert(chunks.begin() + long(at), extra.begin(), extra.end());
        return join(chunks);
    };
    size_t idat = 0;
    while (base[idat].type != "IDAT") idat++;
    size_t iend = base.size() - 1;
    const chunk header{"vxHD", header_data()};
    const chunk record{"vxRC", record_data(3, {1, 2, 3})};
    const chunk reserved{"vxRC", record_data(200, {1})};
    const bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n'};
    const struct {
        const char *name;
        bytes file;
        int status, code;
        uint32_t records;
    } cases[] = {
        {"plain", plain, VXPNG_STATUS_LOADED, VXPNG_OK, 0},
        {"annotated", with(idat, {header, record}), VXPNG_STATUS_LOADED, VXPNG_OK, 1},
        {"record after the image data", with(iend, {record}), VXPNG_STATUS_FAILED, VXPNG_EHEADER, 0},
        {"record without header", with(idat, {record}), VXPNG_STATUS_FAILED, VXPNG_EHEADER, 0},
        {"reserved record without header", with(idat, {reserved}), VXPNG_STATUS_FAILED, VXPNG_EHEADER, 0},
        {"header after the image data", with(iend, {header}), VXPNG_STATUS_FAILED, VXPNG_EHEADER, 0},
        {"bad header version", with(idat, {{"vxHD", header_data(2)}}), VXPNG_STATUS_FAILED, VXPNG_EHEADER, 0},
        {"two headers", with(idat, {header, header}), VXPNG_STATUS_FAILED, VXPNG_EHEADER, 0},
        {"cut short", bytes(plain.begin(), plain.end() - 6), VXPNG_STATUS_FAILED, VXPNG_EPNG, 0},
        {"text", text, VXPNG_STATUS_NOT_ANNOTATED, VXPNG_EPNG, 0},
        {"empty", {}, VXPNG_STATUS_NOT_ANNOTATED, VXPNG_EPNG, 0},
    };
    for (const auto &c : cases) {
        for (uint32_t flags : {0u, VXPNG_LOAD_RECORDS_ONLY}) {
            SCOPED_TRACE(std::string(c.name) + (flags ? " (records only)" : ""));
            any_load in(c.file, flags);
            EXPECT_EQ(in.rc, c.code) << vxpng_strerror(in.rc);
            EXPECT_EQ(in.outcome.status, c.status);
            EXPECT_EQ(in.png.record_count, c.records);
            if (c.code != VXPNG_OK) {
                EXPECT_TRUE(in.all_zero());
            }
        }
    }
}

} // namespace
