// The reader's container rules, damage detection and size limits.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>

#include <zlib.h>

#include "support.h"

using namespace vxtest;

namespace {

// Builds small annotated PNGs, breaks or extends them in one respect, and checks the result code
// of the full loader and the records-only loader. Most files start as the chunk list from
// base_chunks, are edited, and are joined back into bytes; CRC damage is applied after joining,
// directly to the bytes. The same table of rules drives both loaders, so a new case is tested
// against each. This constant is the payload of record 2, which must still be readable from each
// file in the table that loads.
const bytes projector = pattern(28, 21);

// A small annotated image: IHDR, vxHD, vxRC (id 2), IDAT, IEND.
std::vector<chunk> base_chunks()
{
    // One byte per pixel, 9 x 4 = 36 bytes, the map size the records-only test expects.
    const bytes map = pattern(9 * 4, 5);
    vxpng_picture pic{};
    pic.width = 9;
    pic.height = 4;
    pic.bit_depth = 8;
    pic.color_type = 0;
    pic.map = map.data();
    int rc = -100;
    const bytes file = write_png(pic, {{2, 28, projector.data()}}, &rc);
    EXPECT_EQ(rc, VXPNG_OK);
    return split(file);
}

size_t index_of(const std::vector<chunk> &chunks, const std::string &type)
{
    for (size_t i = 0; i < chunks.size(); i++)
        if (chunks[i].type == type) return i;
    // A missing type fails the test but still returns a valid index, so the edit that follows
    // works on the first chunk instead of running out of range.
    ADD_FAILURE() << "no " << type;
    return 0;
}

void insert_before(std::vector<chunk> &chunks, const std::string &type, chunk c)
{
    // With several chunks of the type, the new one goes before the first of them.
    chunks.insert(chunks.begin() + long(index_of(chunks, type)), std::move(c));
}

void flip_crc_of(bytes &file, const std::string &type)
{
    // Starts after the 8-byte signature and steps by 12 plus the data length, the 12 being length,
    // type and CRC. IHDR at 8 with 13 data bytes puts the next chunk at 33.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length =
            uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        if (std::string(reinterpret_cast<const char *>(&file[at + 4]), 4) == type) {
            // This is the last of the four CRC bytes, at offset 32 for that IHDR. The data stays
            // as it was, so only the checksum can give the damage away.
            file[at + 8 + length + 3] ^= 0x01;
            return;
        }
        at += 12 + length;
    }
    ADD_FAILURE() << "no " << type;
}

// make runs inside the test, not when the table is initialised, so each test gets a fresh file and
// a failure in base_chunks is reported there.
struct rule_case {
    const char *name;
    std::function<bytes()> make;
    int expected;
};

bytes from_chunks(const std::function<void(std::vector<chunk> &)> &edit)
{
    auto chunks = base_chunks();
    edit(chunks);
    return join(chunks);
}

const rule_case rule_cases[] = {
    {"intact", [] { return from_chunks([](auto &) {}); }, VXPNG_OK},
    {"second vxHD",
     [] { return from_chunks([](auto &c) {
              insert_before(c, "IDAT", {"vxHD", header_data()});
          }); },
     VXPNG_EHEADER},
    {"vxHD after IDAT",
     [] {
         // The original header has to go first; otherwise the file would hold two and fail with
         // the same code for a different reason.
         return from_chunks([](auto &c) {
             c.erase(c.begin() + long(index_of(c, "vxHD")));
             insert_before(c, "IEND", {"vxHD", header_data()});
         });
     },
     VXPNG_EHEADER},
    {"no vxHD", [] { return from_chunks([](auto &c) { c.erase(c.begin() + long(index_of(c, "vxHD"))); }); },
     VXPNG_EHEADER},
    {"bad magic", [] { return from_chunks([](auto &c) { c[index_of(c, "vxHD")].data[4] = 'H'; }); },
     VXPNG_EHEADER},
    {"version 2", [] { return from_chunks([](auto &c) { c[index_of(c, "vxHD")].data = header_data(2); }); },
     VXPNG_EHEADER},
    {"vxHD too long", [] { return from_chunks([](auto &c) { c[index_of(c, "vxHD")].data.push_back(0); }); },
     VXPNG_EHEADER},
    {"empty vxRC", [] { return from_chunks([](auto &c) {
                            // Without data there is not even the leading id byte.
                            insert_before(c, "IDAT", {"vxRC", {}});
                        }); },
     VXPNG_EHEADER},
    {"duplicate id",
     [] { return from_chunks([](auto &c) {
              // The base file already holds id 2 before the image data, so this also checks that
              // ids are compared across IDAT.
              insert_before(c, "IEND", {"vxRC", record_data(2, {})});
          }); },
     VXPNG_EHEADER},
    {"missing IEND", [] { return from_chunks([](auto &c) { c.pop_back(); }); }, VXPNG_EPNG},
    {"truncated in IDAT",
     [] {
         bytes f = from_chunks([](auto &) {});
         // IEND takes 12 bytes, so cutting 20 also removes the IDAT chunk's CRC and its last 4
         // data bytes.
         f.resize(f.size() - 20);
         return f;
     },
     VXPNG_EPNG},
    {"truncated in IEND CRC",
     [] {
         bytes f = from_chunks([](auto &) {});
         f.pop_back();
         return f;
     },
     VXPNG_EPNG},
    {"empty file", [] { return bytes{}; }, VXPNG_EPNG},
    {"not a PNG", [] { return bytes(100, 'A'); }, VXPNG_EPNG},
    {"bytes after IEND",
     [] {
         bytes f = from_chunks([](auto &) {});
         const bytes junk = pattern(100, 9);
         f.insert(f.end(), junk.begin(), junk.end());
         return f;
     },
     VXPNG_OK},
    {"many reserved ids",
     [] {
         return from_chunks([](auto &c) {
             // Ids run from VXPNG_RECORD_COUNT to 255 and repeat many times, on both sides of the
             // image data, with payloads of 0 to 39 bytes. Repeats here must not count as
             // duplicates, unlike the second id 2 above.
             for (int i = 0; i < 3000; i++)
                 insert_before(
                     c, i % 2 ? "IDAT" : "IEND",
                     {"vxRC", record_data(uint8_t(VXPNG_RECORD_COUNT + i % (256 - VXPNG_RECORD_COUNT)),
                                          pattern(size_t(i % 40), uint32_t(i)))});
         });
     },
     VXPNG_OK},
    {"vxRC after IDAT",
     [] {
         return from_chunks([](auto &c) {
             insert_before(c, "IEND", {"vxRC", record_data(7, pattern(24, 1))});
         });
     },
     VXPNG_OK},
    {"vxRC CRC damaged",
     [] {
         bytes f = from_chunks([](auto &) {});
         flip_crc_of(f, "vxRC");
         return f;
     },
     VXPNG_EPNG},
    {"vxHD CRC damaged",
     [] {
         bytes f = from_chunks([](auto &) {});
         flip_crc_of(f, "vxHD");
         return f;
     },
     VXPNG_EPNG},
    {"standard ancillary CRC damaged",
     [] {
         // A keyword, a zero byte and a text make a well-formed tEXt chunk, leaving the CRC as the
         // only thing wrong.
         bytes f = from_chunks([](auto &c) { insert_before(c, "IEND", {"tEXt", {'k', 0, 'v'}}); });
         flip_crc_of(f, "tEXt");
         return f;
     },
     VXPNG_EPNG},
    {"private ancillary CRC damaged",
     [] {
         // The lowercase first and second letters mark the chunk as ancillary and private, so a
         // decoder may not know it, yet its CRC must still be checked.
         bytes f = from_chunks([](auto &c) { insert_before(c, "IDAT", {"prVt", {1, 2, 3}}); });
         flip_crc_of(f, "prVt");
         return f;
     },
     VXPNG_EPNG},
    {"IDAT stream damaged, CRC intact",
     [] {
         return from_chunks([](auto &c) {
             // The stream is changed before joining, so the chunk's CRC matches the damaged bytes
             // and the fault shows only when the image is decoded.
             bytes &z = c[index_of(c, "IDAT")].data;
             z[z.size() / 2] ^= 0x55;
         });
     },
     VXPNG_EIMAGE},
};

TEST(ContainerRules, EachRuleGivesItsCode)
{
    for (const rule_case &rc : rule_cases) {
        SCOPED_TRACE(rc.name);
        loaded in(rc.make());
        EXPECT_EQ(in.rc, rc.expected) << vxpng_strerror(in.rc);
        if (rc.expected != VXPNG_OK) {
            // A failed load must leave the whole record zeroed, not partly filled.
            EXPECT_TRUE(in.all_zero());
            continue;
        }
        bytes got(28);
        EXPECT_EQ(get_chunk_info(&in.png, 2, got.data(), 28), VXPNG_OK);
        EXPECT_EQ(got, projector);
    }
}

// The records-only walk applies the same rules with the same codes; only
// damage inside the skipped image data goes unnoticed.
TEST(ContainerRules, RecordsOnlyGivesTheSameCodes)
{
    for (const rule_case &rc : rule_cases) {
        SCOPED_TRACE(rc.name);
        loaded in(rc.make(), load_png_records);
        // The walk skips the image data, so the one kind of damage that lies inside it must load
        // as if the file were intact.
        const bool image_damage = rc.expected == VXPNG_EIMAGE;
        EXPECT_EQ(in.rc, image_damage ? VXPNG_OK : rc.expected) << vxpng_strerror(in.rc);
        if (in.rc != VXPNG_OK) {
            EXPECT_TRUE(in.all_zero());
            continue;
        }
        EXPECT_EQ(in.png.map, nullptr);
        // The size is worked out from IHDR alone, 9 x 4 bytes, and reported although no map
        // exists.
        EXPECT_EQ(in.png.map_size, 36u);
        bytes got(28);
        EXPECT_EQ(get_chunk_info(&in.png, 2, got.data(), 28), VXPNG_OK);
        EXPECT_EQ(got, projector);
    }
}

// Header damage the decoder would refuse, found without decoding.
TEST(ContainerRules, RecordsOnlyChecksTheHeader)
{
    // Chunk 0 is IHDR: width in bytes 0 to 3, height in 4 to 7, then depth at 8, colour type at 9
    // and interlace method at 12. Depth 16 and colour type 3 are each valid alone, but not
    // together.
    const std::pair<const char *, std::function<void(std::vector<chunk> &)>> cases[] = {
        {"zero width", [](auto &c) { std::fill_n(c[0].data.begin(), 4, 0); }},
        {"bad depth", [](auto &c) { c[0].data[8] = 3; }},
        {"bad colour type", [](auto &c) { c[0].data[9] = 5; }},
        {"16-bit palette", [](auto &c) { c[0].data[8] = 16, c[0].data[9] = 3; }},
        {"palette image without PLTE", [](auto &c) { c[0].data[9] = 3; }},
        {"bad interlace method", [](auto &c) { c[0].data[12] = 2; }},
        {"short IHDR", [](auto &c) { c[0].data.pop_back(); }},
        {"second IHDR", [](auto &c) { insert_before(c, "IDAT", c[0]); }},
        {"no IDAT", [](auto &c) { c.erase(c.begin() + long(index_of(c, "IDAT"))); }},
    };
    for (const auto &[name, edit] : cases) {
        SCOPED_TRACE(name);
        const bytes file = from_chunks(edit);
        loaded full(file);
        loaded records(file, load_png_records);
        EXPECT_EQ(full.rc, VXPNG_EPNG) << vxpng_strerror(full.rc);
        EXPECT_EQ(records.rc, VXPNG_EPNG) << vxpng_strerror(records.rc);
        EXPECT_TRUE(records.all_zero());
    }
}

TEST(ContainerRules, RecordAfterIdatIsKept)
{
    auto chunks = base_chunks();
    const bytes distortion = pattern(24, 1);
    insert_before(chunks, "IEND", {"vxRC", record_data(7, distortion)});
    loaded in(join(chunks));
    ASSERT_EQ(in.rc, VXPNG_OK);
    // Record 2 from the base file and record 7 from after the image data.
    EXPECT_EQ(in.png.record_count, 2u);
    bytes got(24);
    EXPECT_EQ(get_chunk_info(&in.png, 7, got.data(), 24), VXPNG_OK);
    EXPECT_EQ(got, distortion);
}

// A chunk that declares far more data than the file holds must fail as a
// truncation, without the reader reserving the declared length.
TEST(ContainerRules, HugeDeclaredRecordInSmallFile)
{
    bytes file = join(base_chunks());
    const size_t idat = [&] {
        size_t at = 8;
        for (;;) {
            const uint32_t length =
                uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
            if (std::string(reinterpret_cast<const char *>(&file[at + 4]), 4) == "IDAT") return at;
            at += 12 + length;
        }
    }();
    // The length is 0x7fffffff, the largest PNG permits, so the number itself is no ground for
    // refusal. The original IDAT and IEND bytes that follow are taken as this record's data, and
    // the file ends long before the declared length is reached.
    const bytes head{0x7f, 0xff, 0xff, 0xff, 'v', 'x', 'R', 'C', 3};
    file.insert(file.begin() + long(idat), head.begin(), head.end());
    loaded in(file);
    EXPECT_EQ(in.rc, VXPNG_EPNG);
}

// IHDR declaring dimensions whose map is 4 GiB or more, or beyond the width
// and height limits: refused before any pixel is decoded.
TEST(ContainerLimits, OversizedPicturesAreRefused)
{
    struct size_case {
        uint32_t width, height;
        uint8_t depth, color_type;
    };
    const size_case cases[] = {
        {65535, 65535, 16, 6}, // 32 GiB of RGBA
        {32768, 32768, 8, 6},  // exactly 4 GiB
        {(1u << 20) + 1, 1, 8, 0},
        {1, (1u << 20) + 1, 8, 0},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        bytes ihdr(13, 0);
        // PNG stores both numbers with the high byte first: 32768 becomes 00 00 80 00.
        for (int i = 0; i < 4; i++) {
            ihdr[i] = uint8_t(c.width >> (24 - 8 * i));
            ihdr[4 + i] = uint8_t(c.height >> (24 - 8 * i));
        }
        ihdr[8] = c.depth;
        ihdr[9] = c.color_type;
        // Four bytes of IDAT cannot supply the declared pixels, so a loader that decoded before
        // checking the size would report a different error.
        const bytes file =
            join({{"IHDR", ihdr}, {"vxHD", header_data()}, {"IDAT", {0x78, 0x9c, 0x03, 0x00}}, {"IEND", {}}});
        for (loader load : {load_png_file, load_png_records}) {
            loaded in(file, load);
            EXPECT_EQ(in.rc, VXPNG_ETOOBIG);
            EXPECT_TRUE(in.all_zero());
        }
    }
}

// A compressed text chunk that inflates past the decoder's chunk memory
// limit (64 MiB) is refused rather than expanded.
TEST(ContainerLimits, InflatingTextChunkIsRefused)
{
    // The zTXt prefix: the keyword, its terminating zero, and compression method 0. The deflated
    // text is appended behind it.
    bytes text{'k', 'e', 'y', 0, 0};
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    const bytes zeros(1 << 20, 0);
    unsigned char out[1 << 16];
    // Eighty rounds of 1 MiB of zeros pass the 64 MiB limit once inflated, while the chunk in the
    // file stays small.
    for (int mib = 0; mib < 80; mib++) {
        z.next_in = const_cast<unsigned char *>(zeros.data());
        z.avail_in = uInt(zeros.size());
        const int flush = mib == 79 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer may mean that deflate holds more, so it is called again until it
        // leaves room to spare.
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            deflate(&z, flush);
            text.insert(text.end(), out, out + (sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    auto chunks = base_chunks();
    insert_before(chunks, "IDAT", {"zTXt", text});
    loaded in(join(chunks));
    EXPECT_EQ(in.rc, VXPNG_ELIMIT);
}

TEST(ContainerStreams, UnseekableStreamIsAReadError)
{
    // Nothing is written to the pipe and its write end stays open, so a read would wait forever.
    // The loader has to give up on the failed seek instead.
    int fds[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
    FILE *f = _fdopen(fds[0], "rb");
#else
    ASSERT_EQ(pipe(fds), 0);
    FILE *f = fdopen(fds[0], "rb");
#endif
    ASSERT_NE(f, nullptr);
    png_file png{};
    EXPECT_EQ(load_png_file(f, &png), VXPNG_EREAD);
    // This also closes fds[0], leaving only the write end to close by hand.
    std::fclose(f);
#ifdef _WIN32
    _close(fds[1]);
#else
    close(fds[1]);
#endif
}

TEST(ContainerStreams, NullArguments)
{
    for (loader load : {load_png_file, load_png_records}) {
        png_file png{};
        EXPECT_EQ(load(nullptr, &png), VXPNG_EARG);
        FILE *f = temp_stream();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(load(f, nullptr), VXPNG_EARG);
        std::fclose(f);
    }
}

// A counting stream needs glibc's fopencookie.
#ifdef __GLIBC__
// The records-only walk seeks over the image data: of a capture with 4 MiB
// of IDAT in 64 KiB chunks it reads one stdio buffer per chunk, not the file.
TEST(ContainerStreams, RecordsOnlySkipsImageData)
{
    auto chunks = base_chunks();
    // The filler chunks go ahead of the real IDAT and are not valid image data, which goes
    // unnoticed because this loader does not decode them.
    const size_t idat = index_of(chunks, "IDAT");
    for (int i = 0; i < 64; i++)
        chunks.insert(chunks.begin() + long(idat), {"IDAT", pattern(65536, uint32_t(i))});
    insert_before(chunks, "IEND", {"vxRC", record_data(7, pattern(24, 1))});
    bytes file = join(chunks);

    struct counted {
        bytes *data;
        size_t pos = 0, read = 0;
    } state{&file};
    cookie_io_functions_t io{};
    io.read = [](void *c, char *buf, size_t n) -> ssize_t {
        auto *s = static_cast<counted *>(c);
        // A seek may leave pos beyond the end; the inner min then makes the remainder 0 instead of
        // letting the unsigned subtraction wrap.
        const size_t take = std::min(n, s->data->size() - std::min(s->pos, s->data->size()));
        std::memcpy(buf, s->data->data() + s->pos, take);
        s->pos += take;
        s->read += take;
        return ssize_t(take);
    };
    io.seek = [](void *c, off64_t *offset, int whence) -> int {
        auto *s = static_cast<counted *>(c);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? off64_t(s->pos)
                                                  : off64_t(s->data->size());
        // fopencookie requires the resulting position to be stored back through offset, as stdio
        // relies on it for later reads.
        s->pos = size_t(base + *offset);
        *offset = off64_t(s->pos);
        return 0;
    };
    FILE *f = fopencookie(&state, "rb", io);
    ASSERT_NE(f, nullptr);
    png_file png{};
    ASSERT_EQ(load_png_records(f, &png), VXPNG_OK);
    std::fclose(f);
    EXPECT_EQ(png.record_count, 2u);
    // A quarter of the file is about 1 MiB. With 8 KiB buffers, one for each of the 65 image
    // chunks comes to about 520 KiB, whereas reading the image data would exceed 4 MiB.
    EXPECT_LT(state.read, file.size() / 4);
    free_png_file(&png);
}
#endif

} // namespace
