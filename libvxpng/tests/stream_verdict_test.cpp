// Damaged image data never passes as good, on any decode path: every path
// reads the zlib stream to its end and checks its Adler-32, and all of them
// give the same code for the same file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support.h"

using namespace vxtest;

namespace {

// The decode paths a caller can choose: the fast path on the calling
// thread, the fast path's two-thread pipeline, and libspng.
struct path {
    const char *name;
    vxpng_load_options options;
};
const std::vector<path> &paths()
{
    static const std::vector<path> all{
        {"fast", {VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET, UINT64_MAX, nullptr, 0, 0}},
        {"pipelined", {VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET, 0, nullptr, 0, 0}},
        {"libspng", {VXPNG_LOAD_DECODER_LIBSPNG, 0, nullptr, 0, 0}},
    };
    return all;
}

struct result {
    int rc;
    bytes map;
};

result load_on(const path &p, const bytes &file)
{
    png_file png{};
    vxpng_outcome outcome{};
    result r{vxpng_load_memory(file.data(), file.size(), &p.options, &png, &outcome), {}};
    if (r.rc == VXPNG_OK) r.map.assign(png.map, png.map + png.map_size);
    free_png_file(&png);
    return r;
}

bytes annotated(const std::string &path)
{
    int rc = -100;
    bytes out = annotate(read_file(path), {}, &rc);
    EXPECT_EQ(rc, VXPNG_OK);
    return out;
}

// The IDAT chunks of a datastream merged into one.
bytes one_idat(const bytes &png)
{
    std::vector<chunk> out;
    for (chunk &c : split(png)) {
        if (c.type == "IDAT" && !out.empty() && out.back().type == "IDAT")
            out.back().data.insert(out.back().data.end(), c.data.begin(), c.data.end());
        else out.push_back(c);
    }
    return join(out);
}

// A bit flipped in every byte of the IDAT data (a different bit from byte
// to byte), the chunk's CRC fixed up, as a faulty encoder writes it: each
// mutant is refused on every path, or gives the original's samples, and
// every path says the same.
TEST(StreamVerdict, FlippedIdatBitsNeverPassAsGood)
{
    VXTEST_NEED_PNGSUITE();
    std::vector<std::string> files;
    for (const char *name : {"basn0g08.png", "basi2c16.png", "basn3p02.png", "basi4a08.png", "basn6a16.png",
                             "basi0g01.png", "basi0g08.png", "basi3p02.png"})
        files.push_back(pngsuite(name));
    for (const std::string &file_path : files) {
        SCOPED_TRACE(file_path);
        const bytes file = one_idat(annotated(file_path));
        const result original = load_on(paths()[0], file);
        ASSERT_EQ(original.rc, VXPNG_OK);
        std::vector<chunk> chunks = split(file);
        size_t idat = 0;
        while (chunks[idat].type != "IDAT") idat++;
        const bytes data = chunks[idat].data;
        int wrong = 0, disagree = 0;
        for (size_t i = 0; i < data.size(); i++) {
            chunks[idat].data = data;
            chunks[idat].data[i] ^= static_cast<unsigned char>(1u << (i % 8));
            const bytes mutant = join(chunks);
            std::vector<int> codes;
            for (const path &p : paths()) {
                const result r = load_on(p, mutant);
                codes.push_back(r.rc);
                if (r.rc == VXPNG_OK && r.map != original.map && wrong++ < 3)
                    ADD_FAILURE() << p.name << ": byte " << i << " flipped, wrong samples accepted";
            }
            if ((codes[0] != codes[2] || codes[1] != codes[2]) && disagree++ < 3)
                ADD_FAILURE() << "byte " << i << ": fast " << codes[0] << ", pipelined " << codes[1]
                              << ", libspng " << codes[2];
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(disagree, 0);
    }
}

// The same code on every path, and (0 expected) the same samples.
void expect_verdict(const bytes &file, int want)
{
    for (const path &p : paths()) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(load_on(p, file).rc, want) << vxpng_strerror(load_on(p, file).rc);
    }
}

// The raw rows of a w x h 8-bit grey picture, filter byte 0 each.
bytes grey_rows(uint32_t w, uint32_t h)
{
    bytes rows;
    for (uint32_t y = 0; y < h; y++) {
        rows.push_back(0);
        for (uint32_t x = 0; x < w; x++) rows.push_back(static_cast<unsigned char>(x * 7 + y * 13));
    }
    return rows;
}

// A zlib stream of data. With a dictionary it is deflated against it but
// declares none, so its matches reach before the start of the stream:
// invalid distances.
bytes zlib_of(const bytes &data, const bytes &dictionary = {})
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    if (!dictionary.empty()) deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size()));
    bytes out(deflateBound(&z, uLong(data.size())) + 6);
    out[0] = 0x78;
    out[1] = 0x01;
    z.next_in = const_cast<unsigned char *>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data() + 2;
    z.avail_out = uInt(out.size() - 6);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(2 + z.total_out);
    deflateEnd(&z);
    const uint32_t adler = uint32_t(adler32(1, data.data(), uInt(data.size())));
    for (int i = 3; i >= 0; i--) out.push_back(static_cast<unsigned char>(adler >> (8 * i)));
    return out;
}

bytes ihdr_grey(uint32_t w, uint32_t h, unsigned char interlace = 0)
{
    return {0, 0, 0,        static_cast<unsigned char>(w), 0, 0, 0, static_cast<unsigned char>(h), 8, 0,
            0, 0, interlace};
}

// Invalid distances in the image data, and a second vxHD after it: the
// stream comes first in the file, and every path names it.
TEST(StreamVerdict, DamagedStreamBeforeABadChunkIsTheVerdict)
{
    const bytes rows = grey_rows(8, 8);
    const bytes bad = zlib_of(rows, rows);
    for (const std::string after : {"vxHD", "vxRC", "IEND"}) {
        SCOPED_TRACE(after);
        std::vector<chunk> chunks{{"IHDR", ihdr_grey(8, 8)}, {"vxHD", header_data()}, {"IDAT", bad}};
        if (after == "vxHD") chunks.push_back({"vxHD", header_data()});
        if (after == "vxRC") chunks.push_back({"vxRC", {}});
        chunks.push_back({"IEND", {}});
        expect_verdict(join(chunks), VXPNG_EIMAGE);
    }
}

// The same with the stream cut short inside its damaged part, so that
// ISA-L holds the invalid distances back until more input comes while zlib
// (in libspng) reports them at once: the fast path must not name the
// second vxHD where the libspng path names the stream.
TEST(StreamVerdict, HeldBackDamageGetsOneVerdict)
{
    const bytes rows = grey_rows(16, 16);
    const bytes bad = zlib_of(rows, rows);
    for (size_t cut = 1; cut + 2 < bad.size(); cut++) {
        SCOPED_TRACE(cut);
        const bytes idat(bad.begin(), bad.end() - long(cut));
        const bytes file = join({{"IHDR", ihdr_grey(16, 16)},
                                 {"vxHD", header_data()},
                                 {"IDAT", idat},
                                 {"vxHD", header_data()},
                                 {"IEND", {}}});
        const int want = load_on(paths()[2], file).rc;
        EXPECT_NE(want, VXPNG_OK);
        expect_verdict(file, want);
    }
}

// An interlaced stream with a bad filter byte, cut at every length and
// followed by a malformed chunk header: a row's filter byte counts as soon
// as it is out of the inflater, on every path, complete row or not.
TEST(StreamVerdict, InterlacedBadFilterCountsAtOnce)
{
    const size_t raw = 1 * 2 + 1 * 2 + 1 * 3 + 2 * 3 + 2 * 5 + 4 * 5 + 4 * 9;
    bytes rows(raw);
    for (size_t i = 0; i < raw; i++) rows[i] = static_cast<unsigned char>(i * 7 % 4);
    rows[raw - 4 * 9] = 7; // pass 7's first row
    const bytes z = zlib_of(rows);
    bytes broken = encode_chunk("IEND", {});
    broken[4] = 0; // not a chunk type
    for (size_t cut = 2; cut <= z.size(); cut++) {
        SCOPED_TRACE(cut);
        bytes file = join({{"IHDR", ihdr_grey(8, 8, 1)},
                           {"vxHD", header_data()},
                           {"IDAT", bytes(z.begin(), z.begin() + long(cut))}});
        file.insert(file.end(), broken.begin(), broken.end());
        expect_verdict(file, load_on(paths()[2], file).rc);
    }
}

// A second IDAT that repeats the first, whose stream is already complete
// (as some encoders write): the extra data is ignored, as libpng does.
TEST(StreamVerdict, ImageDataAfterACompleteStreamIsIgnored)
{
    const bytes rows = grey_rows(8, 8);
    const bytes good = zlib_of(rows);
    const bytes junk{1, 2, 3, 4, 5};
    bytes tail = good;
    tail.insert(tail.end(), junk.begin(), junk.end());
    const std::vector<std::vector<chunk>> cases{
        {{"IDAT", good}, {"IDAT", good}},
        {{"IDAT", tail}},
        {{"IDAT", good}, {"IDAT", junk}, {"IDAT", {}}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        std::vector<chunk> chunks{{"IHDR", ihdr_grey(8, 8)}, {"vxHD", header_data()}};
        chunks.insert(chunks.end(), cases[i].begin(), cases[i].end());
        chunks.push_back({"IEND", {}});
        const bytes file = join(chunks);
        expect_verdict(file, VXPNG_OK);
        reference ref;
        ASSERT_TRUE(referee_decode(file, &ref));
        for (const path &p : paths()) EXPECT_TRUE(load_on(p, file).map == ref.map) << p.name;
    }
}

// Streams that are not exactly the picture stay refused on every path,
// interlaced or not: too short, too long, no end, a wrong Adler-32.
// A 16-bit picture of 16 MiB of rows with filter types mixed row by row:
// the pipeline hands its rows over in many batches (and its worker may lag
// or get no core), yet the map is the one-thread decode's, on the
// library's map and on a caller's strided buffer.
TEST(StreamVerdict, PipelineOfManyBatchesGivesTheOneThreadMap)
{
    const uint32_t w = 1024, h = 8192;
    const size_t raw_row = 2 * size_t(w) + 1;
    bytes rows(raw_row * h);
    uint32_t state = 12345;
    for (uint32_t y = 0; y < h; y++) {
        unsigned char *row = rows.data() + y * raw_row;
        state = state * 1103515245u + 12345u;
        // Runs of one filter (rebuilt together), and single rows between.
        row[0] = static_cast<unsigned char>((y / 7 + (state >> 28)) % 5);
        for (size_t i = 1; i < raw_row; i++)
            row[i] = static_cast<unsigned char>((i * 3 + y) & 0x0f ? (i >> 4) + y : state >> 24);
    }
    uLongf size = compressBound(uLong(rows.size()));
    bytes z(size);
    ASSERT_EQ(compress2(z.data(), &size, rows.data(), uLong(rows.size()), 1), Z_OK);
    z.resize(size);
    bytes ihdr(13, 0);
    for (int i = 0; i < 4; i++) {
        ihdr[3 - i] = static_cast<unsigned char>(w >> (8 * i));
        ihdr[7 - i] = static_cast<unsigned char>(h >> (8 * i));
    }
    ihdr[8] = 16;
    std::vector<chunk> chunks{{"IHDR", ihdr}, {"vxHD", header_data()}};
    for (size_t at = 0; at < z.size(); at += size_t(1) << 20)
        chunks.push_back({"IDAT", bytes(z.begin() + long(at),
                                        z.begin() + long(std::min(z.size(), at + (size_t(1) << 20))))});
    chunks.push_back({"IEND", {}});
    const bytes file = join(chunks);
    const result one = load_on(paths()[0], file);
    ASSERT_EQ(one.rc, VXPNG_OK);
    EXPECT_EQ(load_on(paths()[1], file).map, one.map);
    EXPECT_EQ(load_on(paths()[2], file).map, one.map);
    // Into a strided buffer: the pipeline's ring.
    const size_t row_bytes = 2 * size_t(w), stride = row_bytes + 5;
    bytes buffer(stride * h, 0);
    vxpng_load_options into = paths()[1].options;
    into.into = buffer.data();
    into.into_size = buffer.size();
    into.into_stride = stride;
    png_file png{};
    ASSERT_EQ(vxpng_load_memory(file.data(), file.size(), &into, &png, nullptr), VXPNG_OK);
    free_png_file(&png);
    for (uint32_t y = 0; y < h; y++)
        if (std::memcmp(buffer.data() + y * stride, one.map.data() + y * row_bytes, row_bytes) != 0) {
            ADD_FAILURE() << "strided row " << y << " differs";
            break;
        }
}

TEST(StreamVerdict, InexactStreamsAreRefused)
{
    for (unsigned char interlace : {0, 1}) {
        SCOPED_TRACE(int(interlace));
        // An interlaced 8x8 picture's raw size: its seven passes' rows.
        const size_t raw = interlace ? 1 * 2 + 1 * 2 + 1 * 3 + 2 * 3 + 2 * 5 + 4 * 5 + 4 * 9 : 8 * 9;
        // Bytes of 0-3 only: every filter byte valid wherever the rows start.
        bytes rows(raw);
        for (size_t i = 0; i < raw; i++) rows[i] = static_cast<unsigned char>(i * 7 % 4);
        bytes wrong_adler = zlib_of(rows);
        wrong_adler.back() ^= 1;
        bytes no_end = zlib_of(rows);
        no_end.resize(no_end.size() - 4);
        bytes longer = rows;
        longer.push_back(0);
        const std::vector<bytes> streams{zlib_of(bytes(rows.begin(), rows.end() - 1)), zlib_of(longer),
                                         wrong_adler, no_end};
        for (size_t i = 0; i < streams.size(); i++) {
            SCOPED_TRACE(i);
            expect_verdict(join({{"IHDR", ihdr_grey(8, 8, interlace)},
                                 {"vxHD", header_data()},
                                 {"IDAT", streams[i]},
                                 {"IEND", {}}}),
                           VXPNG_EIMAGE);
        }
        expect_verdict(join({{"IHDR", ihdr_grey(8, 8, interlace)},
                             {"vxHD", header_data()},
                             {"IDAT", zlib_of(rows)},
                             {"IEND", {}}}),
                       VXPNG_OK);
    }
}

} // namespace
namespace {

// Ancillary chunks libpng warns about and ignores: the empty standard
// chunks are read (the picture as libpng gives it), an empty eXIf is a
// chunk that breaks PNG's rules, and more text chunks than the decoder
// keeps is a limit of its own, not a picture too large.
TEST(AncillaryChunks, EmptyOrManyGetTheirDocumentedVerdict)
{
    struct chunk_case {
        std::string what;
        std::vector<chunk> chunks;
        int want;
    };
    std::vector<chunk_case> cases;
    for (const char *type : {"gAMA", "cHRM", "pHYs", "tIME", "iCCP", "sRGB", "sBIT", "bKGD", "oFFs", "sPLT",
                             "hIST", "tRNS", "tEXt", "zTXt", "iTXt"})
        cases.push_back({std::string("empty ") + type, {{type, {}}}, VXPNG_OK});
    cases.push_back({"empty eXIf", {{"eXIf", {}}}, VXPNG_EPNG});
    cases.push_back({"two-byte eXIf", {{"eXIf", {'M', 'M'}}}, VXPNG_OK});
    for (size_t count : {1000, 1001, 5000}) {
        std::vector<chunk> texts(count, chunk{"tEXt", {'k', 0, 'v'}});
        cases.push_back({std::to_string(count) + " tEXt", texts, count > 1000 ? VXPNG_ELIMIT : VXPNG_OK});
    }
    const bytes idat = zlib_of(grey_rows(4, 4));
    for (const chunk_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<chunk> chunks{{"IHDR", ihdr_grey(4, 4)}, {"vxHD", header_data()}};
        chunks.insert(chunks.end(), c.chunks.begin(), c.chunks.end());
        chunks.push_back({"IDAT", idat});
        chunks.push_back({"IEND", {}});
        const bytes file = join(chunks);
        expect_verdict(file, c.want);
        if (c.want != VXPNG_OK) continue;
        reference ref;
        ASSERT_TRUE(referee_decode(file, &ref));
        EXPECT_TRUE(load_on(paths()[0], file).map == ref.map);
    }
}

} // namespace
