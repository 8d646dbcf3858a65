// vxpng_annotate: copies a PNG datastream chunk by chunk and inserts a
// fresh vxHD and the given records before the first IDAT. The input is
// checked completely before the first byte is written.
#include <cstdio>

#include "png_bytes.h"
#include "record_args.h"
#include "vxpng.h"

namespace {

using namespace vxpng;

struct chunk_view {
    size_t offset;   // of the length field
    uint32_t length; // of the data
    const unsigned char *type;
    size_t end() const { return offset + chunk_overhead + length; }
};

// Reads the chunk at offset; false when it does not fit in the buffer, is
// malformed or fails its CRC.
bool chunk_at(const unsigned char *png, size_t size, size_t offset, chunk_view *chunk)
{
    if (size - offset < chunk_overhead) return false;
    const uint32_t length = load_be32(png + offset);
    if (length > max_chunk_length || size - offset - chunk_overhead < length) return false;
    const unsigned char *type = png + offset + 4;
    if (!type_valid(type)) return false;
    if (crc_update(crc_start(), type, 4 + size_t(length)) != load_be32(type + 4 + length)) return false;
    *chunk = {offset, length, type};
    return true;
}

// Walks the datastream: signature, IHDR first, at least one IDAT, IEND.
// Gives the offset of the first IDAT and the end of IEND.
int validate(const unsigned char *png, size_t size, size_t *first_idat, size_t *end)
{
    if (size < 8 || std::memcmp(png, png_signature, 8) != 0) return VXPNG_EPNG;
    size_t offset = 8;
    bool have_idat = false;
    for (;;) {
        chunk_view chunk;
        if (!chunk_at(png, size, offset, &chunk)) return VXPNG_EPNG;
        if (offset == 8 && !type_is(chunk.type, "IHDR")) return VXPNG_EPNG;
        if (type_is(chunk.type, "IDAT") && !have_idat) {
            have_idat = true;
            *first_idat = offset;
        }
        offset = chunk.end();
        if (type_is(chunk.type, "IEND")) break;
    }
    if (!have_idat) return VXPNG_EPNG;
    *end = offset;
    return VXPNG_OK;
}

class chunk_writer {
public:
    explicit chunk_writer(FILE *out) : out_(out) {}

    void raw(const void *p, size_t n)
    {
        if (ok_ && n && std::fwrite(p, 1, n, out_) != n) ok_ = false;
    }

    // Writes a chunk whose data is the given pieces.
    void chunk(const char *type, std::initializer_list<chunk_piece> data)
    {
        write_chunk(
            [this](const unsigned char *p, size_t n) {
                raw(p, n);
                return ok_;
            },
            type, data);
    }

    // Copies the existing chunks in [from, to), leaving out vxHD and vxRC.
    void copy_chunks(const unsigned char *png, size_t from, size_t to)
    {
        while (from < to) {
            const uint32_t length = load_be32(png + from);
            const size_t next = from + chunk_overhead + length;
            if (!is_annotation_type(png + from + 4)) raw(png + from, next - from);
            from = next;
        }
    }

    bool finish() { return ok_ && std::fflush(out_) == 0 && !std::ferror(out_); }

private:
    FILE *out_;
    bool ok_ = true;
};

} // namespace

extern "C" int vxpng_annotate(FILE *out, const void *png, size_t png_size, const vxpng_record *records,
                              size_t count)
{
    if (!out || !png) return VXPNG_EARG;
    if (int rc = vxpng::check_records(records, count)) return rc;
    const auto *bytes = static_cast<const unsigned char *>(png);
    size_t first_idat = 0, end = 0;
    if (int rc = validate(bytes, png_size, &first_idat, &end)) return rc;

    chunk_writer w(out);
    w.raw(png_signature, 8);
    w.copy_chunks(bytes, 8, first_idat);
    const unsigned char version = VXPNG_FORMAT_VERSION;
    w.chunk("vxHD", {{header_magic, sizeof header_magic}, {&version, 1}});
    for (size_t i = 0; i < count; i++) {
        const unsigned char id = static_cast<unsigned char>(records[i].id);
        w.chunk("vxRC", {{&id, 1}, {records[i].data, records[i].size}});
    }
    w.copy_chunks(bytes, first_idat, end);
    return w.finish() ? VXPNG_OK : VXPNG_EWRITE;
}
