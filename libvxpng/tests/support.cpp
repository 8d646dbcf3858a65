/*
 * Moves byte buffers through temporary streams, takes PNG datastreams apart into chunks and
 * rebuilds them, and decodes them with libpng for comparison. Tests that call the library's stream
 * functions go through a temporary stream: output is written, drained into memory and closed,
 * while input is written first and then handed to a loader. The libpng path runs behind setjmp
 * with plain C allocations and copies into a vector only after that frame has returned. Generated
 * and decoded maps both have their padding bits cleared, so whole maps can be compared byte for
 * byte.
 */
#include "support.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <png.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vxtest {

FILE *temp_stream()
{
#ifdef _WIN32
    // GetTempFileNameW creates the file under a name no other process holds;
    // _O_TEMPORARY deletes it when the stream closes.
    wchar_t dir[MAX_PATH + 1], path[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, dir) || !GetTempFileNameW(dir, L"vxs", 0, path)) return nullptr;
    const int fd = _wopen(path, _O_RDWR | _O_BINARY | _O_TEMPORARY);
    if (fd < 0) {
        // The file already exists at this point, and with no descriptor open nothing else would
        // delete it.
        DeleteFileW(path);
        return nullptr;
    }
    FILE *stream = _fdopen(fd, "w+b");
    // Closing the descriptor also deletes the file, since _O_TEMPORARY belongs to it.
    if (!stream) _close(fd);
    return stream;
#else
    return std::tmpfile();
#endif
}

namespace {

// The rewind takes the stream back from where the writer left it; C also requires a positioning
// call or a flush between writing and reading the same stream.
bytes drain(FILE *f)
{
    bytes out;
    std::rewind(f);
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

} // namespace

bytes read_file(const std::string &path)
{
    bytes data;
    EXPECT_TRUE(try_read_file(path, &data)) << path;
    return data;
}

void write_file(const std::string &path, const bytes &data)
{
    ASSERT_TRUE(try_write_file(path, data)) << path;
}

std::string corpus_dir() { return shared_dir("corpus"); }

std::vector<std::string> suite_files(bool corrupt)
{
    std::vector<std::string> names;
    if (pngsuite_dir().empty()) return names;
    std::error_code ec;
    // With the error code overload, a directory that cannot be opened gives an empty range instead
    // of an exception.
    for (const auto &e : std::filesystem::directory_iterator(pngsuite_dir(), ec)) {
        const std::string name = e.path().filename().string();
        // The length test comes first because size() - 4 would wrap on a shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        if ((name[0] == 'x') == corrupt) names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes test runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

void expect_as_referee(const png_file &png, const reference &ref)
{
    EXPECT_EQ(png.width, ref.width);
    EXPECT_EQ(png.height, ref.height);
    EXPECT_EQ(png.bit_depth, ref.bit_depth);
    EXPECT_EQ(png.color_type, ref.color_type);
    EXPECT_EQ(png.interlace, ref.interlace);
    EXPECT_EQ(png.channels, ref.channels);
    EXPECT_EQ(png.row_bytes, ref.row_bytes);
    // The vector comparison covers the size as well as the bytes, so a map_size that differs from
    // libpng's fails too.
    EXPECT_TRUE(png.map && bytes(png.map, png.map + png.map_size) == ref.map);
}

std::vector<chunk> split(const bytes &png)
{
    std::vector<chunk> chunks;
    EXPECT_GE(png.size(), 8u);
    size_t at = 8;
    // Twelve bytes is the smallest chunk: length, type and CRC at four bytes each. The CRC is
    // stepped over without being checked.
    while (png.size() - at >= 12) {
        const uint32_t length = be32(&png[at]);
        // Subtracting from what remains, instead of adding length to at, keeps a huge length from
        // wrapping the sum.
        if (png.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk overruns the datastream";
            break;
        }
        chunk c;
        c.type.assign(reinterpret_cast<const char *>(&png[at + 4]), 4);
        c.data.assign(png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length);
        chunks.push_back(c);
        at += 12 + length;
        if (c.type == "IEND") break;
    }
    return chunks;
}

bytes join(const std::vector<chunk> &chunks)
{
    bytes out = png_signature();
    for (const chunk &c : chunks) {
        bytes e = encode_chunk(c.type, c.data);
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

// Builds the data of a vxRC chunk: the identifier in the first byte, then the body, so a 20-byte
// body gives 21 bytes.
bytes record_data(unsigned char id, const bytes &body)
{
    bytes out(body.size() + 1);
    out[0] = id;
    std::copy(body.begin(), body.end(), out.begin() + 1);
    return out;
}

// What `write` puts into a temporary stream; *rc receives its result.
template <typename Write> bytes captured(Write write, int *rc)
{
    // Without a stream *rc keeps the caller's value, which is why callers start it at -100.
    FILE *f = temp_stream();
    if (!f) {
        ADD_FAILURE() << "no temporary stream";
        return {};
    }
    *rc = write(f);
    // Must come before fclose, which makes the temporary file vanish.
    bytes out = drain(f);
    std::fclose(f);
    return out;
}

bytes annotate(const bytes &png, const std::vector<vxpng_record> &records, int *rc)
{
    return captured(
        [&](FILE *f) { return vxpng_annotate(f, png.data(), png.size(), records.data(), records.size()); },
        rc);
}

bytes write_png(const vxpng_picture &picture, const std::vector<vxpng_record> &records, int *rc)
{
    return captured([&](FILE *f) { return vxpng_write_png(f, &picture, records.data(), records.size()); },
                    rc);
}

bytes written_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type, uint8_t interlace)
{
    const uint64_t row_bytes = vxpng_row_bytes(width, color_type, bit_depth);
    // Mixing the dimensions and depth into the seed gives pictures of different shapes different
    // samples.
    bytes map = pattern(size_t(row_bytes) * height, width * 131u + height * 7u + bit_depth);
    const unsigned channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
    clear_padding(map, width, height, channels * bit_depth);
    // Depth 2 gives 4 entries and depth 8 gives 256; the cap matters for depth 16, where the
    // palette goes unused. Every index a sample can hold thus has an entry.
    const unsigned entries = 1u << std::min<unsigned>(bit_depth, 8);
    bytes palette;
    for (unsigned i = 0; i < entries; i++) palette.insert(palette.end(), 3, static_cast<unsigned char>(i));
    // The picture only points at map and palette, so both must outlive the write below.
    const vxpng_picture picture{width,
                                height,
                                bit_depth,
                                color_type,
                                interlace,
                                map.data(),
                                color_type == 3 ? palette.data() : nullptr,
                                color_type == 3 ? entries : 0};
    int rc = -100;
    bytes out = write_png(picture, {}, &rc);
    EXPECT_EQ(rc, VXPNG_OK) << vxpng_strerror(rc);
    return out;
}

// rc starts as a read error so that a missing stream cannot pass for a load, and png starts zeroed
// because the destructor hands it to free_png_file either way.
loaded::loaded(const bytes &data, loader load) : rc(VXPNG_EREAD), png{}
{
    FILE *f = temp_stream();
    if (!f) {
        ADD_FAILURE() << "no temporary stream";
        return;
    }
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    // Leave the stream at its end: the library positions it itself.
    rc = load(f, &png);
    std::fclose(f);
}

// Compares the struct's raw bytes, so a pointer or count left behind by a failed load shows up
// along with the header fields.
bool loaded::all_zero() const
{
    static const png_file zero{};
    return std::memcmp(&png, &zero, sizeof png) == 0;
}

// Samples are packed from the high bit down, so the unused bits are the low ones. Width 5 at 1 bit
// uses 5 bits: 0xff00 >> 5 is 0x7f8, whose low byte 0xf8 keeps the top five.
void clear_padding(bytes &map, uint32_t width, uint32_t height, unsigned bits_per_pixel)
{
    const uint64_t row_bits = uint64_t(width) * bits_per_pixel;
    const unsigned used = unsigned(row_bits % 8);
    // Rows that fill their last byte must leave here: a shift by 0 would make the mask 0x00 and
    // erase that byte.
    if (!used) return;
    const size_t row_bytes = size_t((row_bits + 7) / 8);
    for (uint32_t y = 0; y < height; y++)
        map[y * row_bytes + row_bytes - 1] &= static_cast<unsigned char>(0xff00u >> used);
}

// A 32-bit xorshift generator giving its top byte each step. Unsigned wrapping makes the sequence
// the same on every platform, and the + 1 keeps seed 0 from starting at state 0, which xorshift
// never leaves.
bytes pattern(size_t n, uint32_t seed)
{
    bytes out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<unsigned char>(x >> 24);
    }
    return out;
}

namespace {

struct mem_source {
    const bytes *data;
    size_t at;
};

void read_mem(png_structp png, png_bytep out, png_size_t n)
{
    auto *src = static_cast<mem_source *>(png_get_io_ptr(png));
    // png_error does not return, so a short read copies nothing and at never passes the end.
    if (src->data->size() - src->at < n) png_error(png, "truncated");
    std::memcpy(out, src->data->data() + src->at, n);
    src->at += n;
}

// Everything libpng touches lives in plain C storage so that longjmp skips
// no destructors.
void no_warning(png_structp, png_const_charp) {}
// libpng requires an error handler not to return; this one jumps to the setjmp in referee_raw.
[[noreturn]] void quiet_error(png_structp rd, png_const_charp) { png_longjmp(rd, 1); }

// On success the caller owns *map_out and must free it; on failure it is left untouched.
bool referee_raw(const bytes &png, reference *out, unsigned char **map_out, bool quiet)
{
    mem_source src{&png, 0};
    // Null handlers select libpng's defaults, which print the message; its default error handler
    // also ends in the longjmp.
    png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet ? quiet_error : nullptr,
                                            quiet ? no_warning : nullptr);
    if (!rd) return false;
    png_infop info = png_create_info_struct(rd);
    // The pointers themselves are volatile because they change after setjmp; otherwise their
    // values would be indeterminate in the cleanup after a longjmp.
    png_bytep volatile map = nullptr;
    png_bytepp volatile rows = nullptr;
    // Reached directly when info is null, and again from any later libpng error. free accepts the
    // pointers still null at that time.
    if (!info || setjmp(png_jmpbuf(rd))) {
        std::free(rows);
        std::free(map);
        png_destroy_read_struct(&rd, &info, nullptr);
        return false;
    }
    png_set_read_fn(rd, &src, read_mem);
    png_read_info(rd, info);
    // PNG stores 16-bit samples high byte first; the swap puts the low byte first in the map.
    if (png_get_bit_depth(rd, info) == 16) png_set_swap(rd);
    png_set_interlace_handling(rd);
    // Must follow the transformation settings, so that the row size read below describes the rows
    // as delivered.
    png_read_update_info(rd, info);
    out->width = png_get_image_width(rd, info);
    out->height = png_get_image_height(rd, info);
    out->bit_depth = png_get_bit_depth(rd, info);
    out->color_type = png_get_color_type(rd, info);
    out->interlace = png_get_interlace_type(rd, info);
    out->channels = png_get_channels(rd, info);
    out->row_bytes = uint32_t(png_get_rowbytes(rd, info));
    map = static_cast<png_bytep>(std::calloc(size_t(out->row_bytes) * out->height, 1));
    rows = static_cast<png_bytepp>(std::calloc(out->height, sizeof(png_bytep)));
    // Jumps to the cleanup above, which frees whichever allocation succeeded.
    if (!map || !rows) png_error(rd, "out of memory");
    for (uint32_t y = 0; y < out->height; y++) rows[y] = map + size_t(y) * out->row_bytes;
    png_read_image(rd, rows);
    // Reads on through IEND, so an error raised after the image data also rejects the datastream.
    png_read_end(rd, nullptr);
    std::free(rows);
    png_destroy_read_struct(&rd, &info, nullptr);
    *map_out = map;
    return true;
}

} // namespace

bool referee_decode(const bytes &png, reference *out, bool quiet)
{
    unsigned char *map = nullptr;
    if (!referee_raw(png, out, &map, quiet)) return false;
    // The vector is filled here, outside the reach of longjmp, which would skip its destructor.
    out->map.assign(map, map + size_t(out->row_bytes) * out->height);
    std::free(map);
    clear_padding(out->map, out->width, out->height, unsigned(out->channels * out->bit_depth));
    return true;
}

guarded_buffer::guarded_buffer(size_t size) : size_(size)
{
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
#else
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
#endif
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes take 8192 and data() starts at
    // offset 3192, ending exactly at the guard page.
    length_ = (size + page - 1) / page * page;
#ifdef _WIN32
    base_ = static_cast<unsigned char *>(
        VirtualAlloc(nullptr, length_ + page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    // Without its guard the buffer would hide overruns, so it is given up and data() returns null.
    if (base_ && !VirtualProtect(base_ + length_, page, PAGE_NOACCESS, &old)) {
        VirtualFree(base_, 0, MEM_RELEASE);
        base_ = nullptr;
    }
#else
    void *p = mmap(nullptr, length_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
    if (base_ && mprotect(base_ + length_, page, PROT_NONE) != 0) {
        munmap(base_, length_ + page);
        base_ = nullptr;
    }
#endif
}

guarded_buffer::~guarded_buffer()
{
    if (!base_) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    // The guard page was mapped on top of length_ and has to be unmapped with it.
    munmap(base_, length_ + size_t(sysconf(_SC_PAGESIZE)));
#endif
}

} // namespace vxtest
