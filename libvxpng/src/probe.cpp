// is_vxpng: a cheap look at the chunk headers before the first IDAT.
// It opens without blocking, accepts regular files only, reads a few bytes
// per chunk with pread and never touches pixel data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "png_bytes.h"
#include "vxpng.h"

namespace {

bool read_at(int fd, unsigned char *buf, size_t n, uint64_t offset)
{
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, buf + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Checks a whole chunk of at most ihdr_length data bytes at offset: returns
// its data through buf (type first) when the CRC holds.
bool read_small_chunk(int fd, uint64_t offset, uint32_t length, unsigned char *buf)
{
    if (!read_at(fd, buf, 4 + length + 4, offset + 4)) return false;
    const uint32_t crc = vxpng::crc_update(vxpng::crc_start(), buf, 4 + length);
    return crc == vxpng::load_be32(buf + 4 + length);
}

bool probe(int fd, uint64_t file_size)
{
    using namespace vxpng;
    unsigned char buf[8 + ihdr_length + 4];

    // Signature, then IHDR of its one length with a good CRC.
    if (file_size < 8 + chunk_overhead + ihdr_length || !read_at(fd, buf, 16, 0)) return false;
    if (std::memcmp(buf, png_signature, 8) != 0) return false;
    if (load_be32(buf + 8) != ihdr_length || !type_is(buf + 12, "IHDR")) return false;
    if (!read_small_chunk(fd, 8, ihdr_length, buf)) return false;

    uint64_t offset = 8 + chunk_overhead + ihdr_length;
    while (file_size - offset >= chunk_overhead) {
        if (!read_at(fd, buf, 8, offset)) return false;
        const uint32_t length = load_be32(buf);
        const unsigned char *type = buf + 4;
        if (length > max_chunk_length || !type_valid(type)) return false;
        if (file_size - offset - chunk_overhead < length) return false;
        if (type_is(type, "IDAT") || type_is(type, "IEND")) return false;
        if (type_is(type, "vxHD")) {
            if (length != header_length || !read_small_chunk(fd, offset, length, buf)) return false;
            return std::memcmp(buf + 4, header_magic, sizeof header_magic) == 0 &&
                   buf[4 + sizeof header_magic] == VXPNG_FORMAT_VERSION;
        }
        offset += chunk_overhead + length;
    }
    return false;
}

} // namespace

extern "C" bool is_vxpng(const char *path)
{
    if (!path) return false;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              probe(fd, static_cast<uint64_t>(st.st_size));
    close(fd);
    return ok;
}
