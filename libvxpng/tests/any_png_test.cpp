// Loading any PNG (VXPNG_LOAD_ANY_PNG): plain PNGs decode as libpng decodes
// them, with no records; the annotation rules still hold where vxHD or vxRC
// chunks appear. Every load also goes through vxpng_load_memory, which must
// agree with the stream entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "support.h"

using namespace vxtest;

namespace {

// One load of data through the stream entry, released on destruction. The
// memory entry loads the same bytes alongside and must agree in every
// field, the map's bytes and the outcome.
struct flow_load {
    // Runs both loads and compares them, so merely constructing a flow_load is already a test. If
    // no temporary stream can be had, the failure is recorded and rc keeps its initial -100.
    flow_load(const bytes &data, uint32_t flags)
    {
        // Zeroed first because the destructor releases png even after the early return below.
        std::memset(&png, 0, sizeof png);
        const vxpng_load_options options{flags, 0, nullptr, 0, 0};
        // A real file, which seeks past its end as a path's file does.
        FILE *stream = temp_stream();
        if (!stream || (!data.empty() && std::fwrite(data.data(), 1, data.size(), stream) != data.size())) {
            ADD_FAILURE() << "no temporary stream";
            if (stream) std::fclose(stream);
            return;
        }
        rc = vxpng_load_stream(stream, &options, &png, &outcome);
        std::fclose(stream);

        // An exact-size heap copy, so that ASan sees any read past its end.
        unsigned char *exact = data.empty() ? nullptr : new unsigned char[data.size()];
        // Empty data goes in as a null pointer with size zero, which must be judged like an empty
        // stream.
        if (exact) std::memcpy(exact, data.data(), data.size());
        // Not initialised here: the comparison and the release below rely on the loader filling it
        // even when the load fails.
        png_file mem;
        vxpng_outcome mem_outcome{-1, -1, -1};
        EXPECT_EQ(vxpng_load_memory(exact, data.size(), &options, &mem, &mem_outcome), rc);
        // The input is gone before the maps are compared, so a map that pointed into it would show
        // up under ASan.
        delete[] exact;
        EXPECT_EQ(mem_outcome.status, outcome.status);
        EXPECT_EQ(mem_outcome.code, outcome.code);
        EXPECT_EQ(mem_outcome.errnum, outcome.errnum);
        // Each load owns its own map and store, so those pointers and reserved may differ. Taking
        // them from png lets one memcmp cover the other fields.
        png_file same = mem;
        same.map = png.map;
        same.records = png.records;
        same.reserved = png.reserved;
        EXPECT_EQ(std::memcmp(&same, &png, sizeof png), 0) << "fields differ from memory";
        // same carries png's map pointer, so whether both loads produced a map has to be checked
        // apart.
        EXPECT_EQ(mem.map == nullptr, png.map == nullptr);
        if (mem.map && png.map) {
            EXPECT_EQ(std::memcmp(mem.map, png.map, png.map_size), 0) << "maps differ from memory";
        }
        free_png_file(&mem);
    }
    ~flow_load() { free_png_file(&png); }
    // A copy would hold the same map and store, and both destructors would release them.
    flow_load(const flow_load &) = delete;
    flow_load &operator=(const flow_load &) = delete;
    // True when no field, pointer or length is set, which the tests require of a refused load.
    bool all_zero() const
    {
        static const png_file zero{};
        return std::memcmp(&png, &zero, sizeof png) == 0;
    }
    int rc = -100;
    png_file png;
    vxpng_outcome outcome{-1, -1, -1};
};

// Any PNG through both entries.
struct any_load : flow_load {
    any_load(const bytes &data, uint32_t flags) : flow_load(data, flags | VXPNG_LOAD_ANY_PNG) {}
};

TEST(AnyPng, PngSuiteImagesLoadAsLibpngDecodesThem)
{
    VXTEST_NEED_PNGSUITE();
    const auto names = suite_files(false);
    ASSERT_GT(names.size(), 150u) << "PngSuite images missing from " << pngsuite_dir();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const bytes original = read_file(pngsuite(name));
        reference ref;
        ASSERT_TRUE(referee_decode(original, &ref));
        any_load in(original, 0);
        ASSERT_EQ(in.rc, VXPNG_OK) << vxpng_strerror(in.rc);
        EXPECT_EQ(in.outcome.status, VXPNG_STATUS_LOADED);
        expect_as_referee(in.png, ref);
        EXPECT_EQ(in.png.record_count, 0u);
        EXPECT_EQ(in.png.format_version, 0u);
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
    VXTEST_NEED_PNGSUITE();
    ASSERT_FALSE(suite_files(true).empty()) << "no damaged images in " << pngsuite_dir();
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
    const bytes plain = plain_png(32, 32, 16, 0);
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

// Without VXPNG_LOAD_ANY_PNG the memory entry tells plain from annotated as
// the stream entry does, and loads annotated files, whole, damaged and cut.
TEST(MemoryLoad, AgreesWithTheStreamEntry)
{
    VXTEST_NEED_PNGSUITE();
    const std::vector<vxpng_record> one_record{{4, 3, "abc"}};
    for (bool corrupt : {false, true}) {
        for (const std::string &name : suite_files(corrupt)) {
            SCOPED_TRACE(name);
            const bytes original = read_file(pngsuite(name));
            int rc = -100;
            const bytes annotated = annotate(original, one_record, &rc);
            std::vector<bytes> variants{original};
            if (rc == VXPNG_OK) {
                variants.push_back(annotated);
                variants.emplace_back(annotated.begin(), annotated.begin() + long(annotated.size() / 2));
            }
            for (const bytes &v : variants) {
                for (uint32_t flags : {0u, VXPNG_LOAD_RECORDS_ONLY}) {
                    flow_load in(v, flags);
                    if (!corrupt && &v == &variants[1]) {
                        EXPECT_EQ(in.rc, VXPNG_OK);
                    }
                }
            }
        }
    }
}

TEST(MemoryLoad, RefusesBadArguments)
{
    png_file png;
    EXPECT_EQ(vxpng_load_memory(nullptr, 1, nullptr, &png, nullptr), VXPNG_EARG);
    EXPECT_EQ(vxpng_load_memory("x", 1, nullptr, nullptr, nullptr), VXPNG_EARG);
    const vxpng_load_options unknown{0x100, 0, nullptr, 0, 0};
    vxpng_outcome outcome{-1, -1, -1};
    EXPECT_EQ(vxpng_load_memory("x", 1, &unknown, &png, &outcome), VXPNG_EARG);
    EXPECT_EQ(outcome.status, VXPNG_STATUS_FAULT);
}

} // namespace

namespace {

// Pictures of the kinds the decoders lay out differently (bit depths below
// and above 8, a palette, Adam7, a single pixel), written by the library;
// stands_alone marks the ones the guarded buffer is tried with.
const struct kind {
    const char *name;
    uint32_t width, height;
    uint8_t bit_depth, color_type, interlace;
    bool stands_alone;
} kinds[] = {
    {"16-bit grey", 32, 32, 16, 0, 0, true},
    {"16-bit grey, interlaced", 32, 32, 16, 0, 1, false},
    {"1-bit grey", 32, 32, 1, 0, 0, true},
    {"4-bit palette, interlaced", 32, 32, 4, 3, 1, false},
    {"8-bit RGB", 32, 32, 8, 2, 0, true},
    {"16-bit RGBA, interlaced", 32, 32, 16, 6, 1, true},
    {"1-bit palette, one pixel", 1, 1, 1, 3, 0, false},
};

// Decoding into the caller's buffer: each picture kind on each decoder (and
// through the fast path's pipeline, which rebuilds packed rows in place and
// strided ones from a ring), at a packed and a wider stride, gives the rows
// the library's own map holds and leaves every byte between and after them
// alone.
TEST(LoadInto, CallersBufferGetsTheRows)
{
    struct decoder_choice {
        const char *name;
        uint32_t flags;
    };
    const decoder_choice decoders[] = {{"fast", VXPNG_LOAD_DECODER_FAST},
                                       {"pipelined", VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET},
                                       {"libspng", VXPNG_LOAD_DECODER_LIBSPNG}};
    for (const kind &k : kinds) {
        const std::string name = k.name;
        const bytes file = written_png(k.width, k.height, k.bit_depth, k.color_type, k.interlace);
        for (const decoder_choice &decoder : decoders) {
            for (size_t extra : {size_t(0), size_t(7)}) {
                SCOPED_TRACE(std::string(name) + " " + decoder.name + " stride +" + std::to_string(extra));
                const vxpng_load_options own{decoder.flags | VXPNG_LOAD_ANY_PNG, 0, nullptr, 0, 0};
                png_file ref;
                ASSERT_EQ(vxpng_load_memory(file.data(), file.size(), &own, &ref, nullptr), VXPNG_OK);
                const size_t stride = ref.row_bytes + extra;
                const size_t need = stride * (ref.height - 1) + ref.row_bytes;
                bytes buffer(need + 16, 0xab);
                const vxpng_load_options into{decoder.flags | VXPNG_LOAD_ANY_PNG, 0, buffer.data(), need,
                                              extra ? stride : 0};
                png_file png;
                vxpng_outcome outcome{-1, -1, -1};
                ASSERT_EQ(vxpng_load_memory(file.data(), file.size(), &into, &png, &outcome), VXPNG_OK);
                EXPECT_EQ(outcome.status, VXPNG_STATUS_LOADED);
                EXPECT_EQ(png.map, buffer.data());
                EXPECT_EQ(png.map_size, ref.map_size);
                EXPECT_EQ(png.width, ref.width);
                for (uint32_t y = 0; y < ref.height; y++) {
                    const unsigned char *row = buffer.data() + y * stride;
                    EXPECT_EQ(std::memcmp(row, ref.map + y * ref.row_bytes, ref.row_bytes), 0) << "row " << y;
                    const unsigned char *gap_end =
                        y + 1 < ref.height ? row + stride : buffer.data() + buffer.size();
                    EXPECT_TRUE(
                        std::all_of(row + ref.row_bytes, gap_end, [](unsigned char b) { return b == 0xab; }))
                        << "after row " << y;
                }
                // The buffer stays the caller's: released with the record, it
                // is neither freed nor changed.
                const bytes kept = buffer;
                free_png_file(&png);
                EXPECT_EQ(png.map, nullptr);
                EXPECT_TRUE(buffer == kept);
                free_png_file(&ref);
            }
        }
    }
}

// A buffer that ends where an inaccessible page begins: the decoders, on
// one thread (the rows inflated into the map itself) and pipelined, neither
// read nor write past it.
TEST(LoadInto, NothingPastTheBufferIsTouched)
{
    const std::string sample = std::string(VXPNG_SOURCE_DIR) + "/samples/sample.png";
    std::vector<std::pair<std::string, bytes>> files{{sample, read_file(sample)}};
    for (const kind &k : kinds)
        if (k.stands_alone)
            files.emplace_back(k.name,
                               written_png(k.width, k.height, k.bit_depth, k.color_type, k.interlace));
    for (const auto &[path, file] : files) {
        for (uint64_t pipeline : {UINT64_MAX, uint64_t(0)}) {
            SCOPED_TRACE(path + (pipeline ? " one thread" : " pipelined"));
            const uint32_t flags = VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_ANY_PNG | VXPNG_LOAD_PIPELINE_SET;
            const vxpng_load_options own{flags, pipeline, nullptr, 0, 0};
            png_file ref;
            ASSERT_EQ(vxpng_load_memory(file.data(), file.size(), &own, &ref, nullptr), VXPNG_OK);
            guarded_buffer buffer(ref.map_size);
            ASSERT_TRUE(buffer.data());
            const vxpng_load_options into{flags, pipeline, buffer.data(), buffer.size(), 0};
            png_file png;
            ASSERT_EQ(vxpng_load_memory(file.data(), file.size(), &into, &png, nullptr), VXPNG_OK);
            EXPECT_EQ(std::memcmp(buffer.data(), ref.map, ref.map_size), 0);
            free_png_file(&png);
            free_png_file(&ref);
        }
    }
}

TEST(LoadInto, UnfitBuffersAreRefused)
{
    const bytes file = plain_png(32, 32, 16, 0); // 64-byte rows
    bytes buffer(4096, 0xab);
    const struct {
        const char *name;
        size_t size, stride;
        int code;
    } cases[] = {
        {"exact", 64 * 32, 0, VXPNG_OK},
        {"exact with stride", 100 * 31 + 64, 100, VXPNG_OK},
        {"one byte short", 64 * 32 - 1, 0, VXPNG_EARG},
        {"short with stride", 100 * 31 + 63, 100, VXPNG_EARG},
        {"stride below a row", 4096, 63, VXPNG_EARG},
        {"huge stride", 4096, SIZE_MAX / 2, VXPNG_EARG},
    };
    for (const auto &c : cases) {
        for (uint32_t decoder : {VXPNG_LOAD_DECODER_FAST, VXPNG_LOAD_DECODER_LIBSPNG}) {
            SCOPED_TRACE(c.name);
            const vxpng_load_options into{decoder | VXPNG_LOAD_ANY_PNG, 0, buffer.data(), c.size, c.stride};
            png_file png;
            vxpng_outcome outcome{-1, -1, -1};
            EXPECT_EQ(vxpng_load_memory(file.data(), file.size(), &into, &png, &outcome), c.code);
            EXPECT_EQ(outcome.status, c.code ? VXPNG_STATUS_FAULT : VXPNG_STATUS_LOADED);
            if (c.code) {
                EXPECT_EQ(png.map, nullptr);
            }
            free_png_file(&png);
        }
    }
    // A records-only load has no map to place.
    const vxpng_load_options records{VXPNG_LOAD_RECORDS_ONLY | VXPNG_LOAD_ANY_PNG, 0, buffer.data(), 1, 0};
    png_file png;
    EXPECT_EQ(vxpng_load_memory(file.data(), file.size(), &records, &png, nullptr), VXPNG_OK);
    EXPECT_EQ(png.map, nullptr);
    free_png_file(&png);
}

} // namespace
