// vxpng_annotate: copies a PNG datastream chunk by chunk and inserts a
// fresh vxHD and the given records before the first IDAT. vxpng_edit_records:
// copies it keeping every chunk in place, replacing, adding or leaving out
// single records. The input is checked completely before the first byte is
// written.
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

// True when a vxRC with this identifier lies in [from, to).
bool has_record(const unsigned char *png, size_t from, size_t to, uint32_t id)
{
    while (from < to) {
        const uint32_t length = load_be32(png + from);
        if (type_is(png + from + 4, "vxRC") && length > 0 && png[from + 8] == id) return true;
        from += chunk_overhead + length;
    }
    return false;
}

// True when a vxHD lies in [from, to).
bool has_header(const unsigned char *png, size_t from, size_t to)
{
    while (from < to) {
        if (type_is(png + from + 4, "vxHD")) return true;
        from += chunk_overhead + load_be32(png + from);
    }
    return false;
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

    // Copies the chunks in [from, to) for an edit: a catalogue record given
    // in `given` is written anew (once; a repeat is left out), one whose bit
    // is set in `remove` is left out, every other chunk is kept as it was.
    // `after_header` gets the records the file lacks, right after vxHD.
    void edit_chunks(const unsigned char *png, size_t from, size_t to, const vxpng_record *records,
                     size_t count, const vxpng_record *const *given, uint32_t remove, bool *written)
    {
        while (from < to) {
            const uint32_t length = load_be32(png + from);
            const size_t next = from + chunk_overhead + length;
            const unsigned char *type = png + from + 4;
            if (type_is(type, "vxRC") && length > 0 && png[from + 8] < catalogue_ids) {
                const unsigned id = png[from + 8];
                if (given[id] && !written[id]) {
                    record_chunk(*given[id]);
                    written[id] = true;
                } else if (!given[id] && !(remove >> id & 1u)) {
                    raw(png + from, next - from);
                }
            } else {
                raw(png + from, next - from);
                if (type_is(type, "vxHD")) {
                    // Records the file lacks go right after the header.
                    for (size_t i = 0; i < count; i++) {
                        if (written[records[i].id] || has_record(png, next, to, records[i].id)) continue;
                        record_chunk(records[i]);
                        written[records[i].id] = true;
                    }
                }
            }
            from = next;
        }
    }

    void record_chunk(const vxpng_record &record)
    {
        const unsigned char id = static_cast<unsigned char>(record.id);
        chunk("vxRC", {{&id, 1}, {record.data, record.size}});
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

extern "C" int vxpng_edit_records(FILE *out, const void *png, size_t png_size, const vxpng_record *records,
                                  size_t count, uint32_t remove)
{
    if (!out || !png) return VXPNG_EARG;
    if (int rc = vxpng::check_records(records, count)) return rc;
    if (remove >> catalogue_ids) return VXPNG_EARG;
    const vxpng_record *given[catalogue_ids] = {};
    for (size_t i = 0; i < count; i++) {
        if (records[i].id >= catalogue_ids || remove >> records[i].id & 1u) return VXPNG_EARG;
        given[records[i].id] = &records[i];
    }
    const auto *bytes = static_cast<const unsigned char *>(png);
    size_t first_idat = 0, end = 0;
    if (int rc = validate(bytes, png_size, &first_idat, &end)) return rc;

    chunk_writer w(out);
    bool written[catalogue_ids] = {};
    w.raw(png_signature, 8);
    if (has_header(bytes, 8, first_idat)) {
        w.edit_chunks(bytes, 8, end, records, count, given, remove, written);
    } else {
        // Not annotated yet: a header and the records before the first
        // IDAT; a header placed after the image data is left out, as it
        // marks nothing. Records already there are still edited in place.
        size_t offset = 8;
        while (offset < first_idat) {
            const size_t next = offset + chunk_overhead + load_be32(bytes + offset);
            w.edit_chunks(bytes, offset, next, records, count, given, remove, written);
            offset = next;
        }
        const unsigned char version = VXPNG_FORMAT_VERSION;
        w.chunk("vxHD", {{header_magic, sizeof header_magic}, {&version, 1}});
        for (size_t i = 0; i < count; i++) {
            if (written[records[i].id] || has_record(bytes, first_idat, end, records[i].id)) continue;
            w.record_chunk(records[i]);
            written[records[i].id] = true;
        }
        while (offset < end) {
            const size_t next = offset + chunk_overhead + load_be32(bytes + offset);
            if (!type_is(bytes + offset + 4, "vxHD"))
                w.edit_chunks(bytes, offset, next, records, count, given, remove, written);
            offset = next;
        }
    }
    return w.finish() ? VXPNG_OK : VXPNG_EWRITE;
}
