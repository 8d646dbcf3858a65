// The kind test: a cheap look at the chunk headers before the first IDAT.
// It reads a few bytes per chunk and never touches pixel data. is_vxpng
// runs it on a path opened without blocking, the load flow on the file it
// is about to load.
#include <cerrno>
#include <cstring>

#include "loaders.h"
#include "os/read_file.h"
#include "png_bytes.h"
#include "vxpng.h"

namespace vxpng {
namespace {

// What a failed read means: the file ended (it is shorter than it said) or
// the system failed it.
enum class got { all, short_file, failed };

got read_exactly(byte_source &source, unsigned char *buf, size_t n, uint64_t offset)
{
    const long r = source.read_at(buf, n, offset);
    if (r < 0) return got::failed;
    return size_t(r) == n ? got::all : got::short_file;
}

} // namespace

int probe(byte_source &source, uint64_t size, int *errnum)
{
    unsigned char buf[8 + ihdr_length + 4];
    // Not a PNG, until the signature and an intact IHDR are seen; then a PNG
    // without its annotation header.
    int verdict = VXPNG_EPNG;
    auto read = [&](unsigned char *into, size_t n, uint64_t offset) {
        const got g = read_exactly(source, into, n, offset);
        if (g == got::failed) *errnum = errno;
        return g;
    };
    // Reads a chunk of at most ihdr_length data bytes whole (type first into buf)
    // and checks its CRC.
    auto small_chunk = [&](uint64_t offset, uint32_t length, got *g) {
        *g = read(buf, 4 + length + 4, offset + 4);
        return *g == got::all && crc_update(crc_start(), buf, 4 + length) == load_be32(buf + 4 + length);
    };

    // Signature, then IHDR of its fixed length with a good CRC.
    if (size < 8 + chunk_overhead + ihdr_length) return verdict;
    got g = read(buf, 16, 0);
    if (g != got::all) return g == got::failed ? VXPNG_EREAD : verdict;
    if (std::memcmp(buf, png_signature, 8) != 0) return verdict;
    if (load_be32(buf + 8) != ihdr_length || !type_is(buf + 12, "IHDR")) return verdict;
    if (!small_chunk(8, ihdr_length, &g)) return g == got::failed ? VXPNG_EREAD : verdict;
    verdict = VXPNG_EHEADER;

    uint64_t offset = 8 + chunk_overhead + ihdr_length;
    while (size - offset >= chunk_overhead) {
        g = read(buf, 8, offset);
        if (g != got::all) return g == got::failed ? VXPNG_EREAD : verdict;
        const uint32_t length = load_be32(buf);
        const unsigned char *type = buf + 4;
        if (length > max_chunk_length || !type_valid(type)) return verdict;
        if (size - offset - chunk_overhead < length) return verdict;
        if (type_is(type, "IDAT") || type_is(type, "IEND")) return verdict;
        if (type_is(type, "vxHD")) {
            if (length != header_length) return verdict;
            if (!small_chunk(offset, length, &g)) return g == got::failed ? VXPNG_EREAD : verdict;
            const bool good = std::memcmp(buf + 4, header_magic, sizeof header_magic) == 0 &&
                              buf[4 + 5] == VXPNG_FORMAT_VERSION;
            return good ? VXPNG_OK : verdict;
        }
        offset += chunk_overhead + length;
    }
    return verdict;
}

} // namespace vxpng

long vxpng::fd_source::read_at(unsigned char *buf, size_t n, uint64_t offset)
{
    size_t done = 0;
    while (done < n) {
        const long got = os::read_at(fd, buf + done, n - done, offset + done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return long(done);
}

long vxpng::memory_source::read_at(unsigned char *buf, size_t n, uint64_t offset)
{
    if (offset >= size) return 0;
    if (n > size - offset) n = size_t(size - offset);
    std::memcpy(buf, data + offset, n);
    return long(n);
}

extern "C" bool is_vxpng(const char *path)
{
    if (!path) return false;
    const int fd = vxpng::os::open_read(path);
    if (fd < 0) return false;
    vxpng::os::file_kind kind;
    uint64_t size;
    bool ok = false;
    int errnum = 0;
    if (!vxpng::os::describe(fd, &kind, &size)) {
        errnum = errno;
    } else if (kind == vxpng::os::file_kind::regular && size > 0) {
        vxpng::fd_source source(fd);
        ok = vxpng::probe(source, size, &errnum) == VXPNG_OK;
    }
    vxpng::os::close_file(fd);
    if (errnum) errno = errnum;
    return ok;
}
