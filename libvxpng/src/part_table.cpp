/*
 * Writes a list of image parts as a table chunk and reads such a table back: a short head, then
 * fixed-size entries with big-endian numbers. The writer stores the parts as given, while check
 * tests the length and count first, then each entry against the one before it. parse_part_table
 * wraps check so that a fault leaves an empty list. Writer and check have to change together,
 * since both spell out the byte positions within an entry.
 */
#include "part_table.h"

#include <new>

#include "png_bytes.h"

namespace vxpng {

bool write_part_table(out_buffer &out, const image_part *parts, size_t n)
{
    const size_t size = part_table_head + n * part_table_entry;
    auto *data = static_cast<unsigned char *>(std::malloc(size));
    if (!data) return false;
    data[0] = part_table_version;
    store_be32(data + 1, static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; k++) {
        unsigned char *e = data + part_table_head + k * part_table_entry;
        store_be32(e, parts[k].first_row);
        store_be32(e + 4, static_cast<uint32_t>(parts[k].offset >> 32));
        store_be32(e + 8, static_cast<uint32_t>(parts[k].offset));
    }
    // chunk appends the bytes to out, so the temporary table is freed on either result.
    const bool ok = out.chunk(part_table_type, data, size);
    std::free(data);
    return ok;
}

namespace {

part_table_fault check(const unsigned char *data, size_t size, uint32_t height, uint64_t stream_size,
                       std::vector<image_part> *parts)
{
    if (size < part_table_head) return part_table_fault::length;
    if (data[0] != part_table_version) return part_table_fault::version;
    const uint32_t n = load_be32(data + 1);
    // Dividing avoids multiplying a count taken from the file: 41 bytes leave 36 after the head,
    // which is 3 entries.
    if ((size - part_table_head) % part_table_entry != 0 || (size - part_table_head) / part_table_entry != n)
        return part_table_fault::length;
    if (n == 0 || n > height) return part_table_fault::count;
    try {
        parts->reserve(n);
    } catch (const std::bad_alloc &) {
        // Running out of memory is reported as a fault too, so the caller simply gets no table.
        return part_table_fault::count;
    }
    for (uint32_t k = 0; k < n; k++) {
        const unsigned char *e = data + part_table_head + size_t(k) * part_table_entry;
        const image_part p{load_be32(e), uint64_t(load_be32(e + 4)) << 32 | load_be32(e + 8)};
        if (k == 0) {
            if (p.first_row != 0 || p.offset != first_part_offset) return part_table_fault::first;
        } else {
            const image_part &q = parts->back();
            if (p.first_row <= q.first_row || p.first_row >= height) return part_table_fault::rows;
            // The order is tested first because the unsigned difference would wrap. After an
            // offset of 100, 104 is refused and 105 passes.
            if (p.offset < q.offset || p.offset - q.offset < part_min_bytes) return part_table_fault::offsets;
        }
        parts->push_back(p);
    }
    // The last part holds at least a block's first byte, and the Adler-32
    // follows it.
    if (stream_size != stream_size_unknown && (stream_size < 5 || parts->back().offset > stream_size - 5))
        return part_table_fault::offsets;
    return part_table_fault::none;
}

} // namespace

part_table_fault parse_part_table(const unsigned char *data, size_t size, uint32_t height,
                                  uint64_t stream_size, std::vector<image_part> *parts)
{
    parts->clear();
    const part_table_fault fault = check(data, size, height, stream_size, parts);
    // check may have stored some entries before it met the fault.
    if (fault != part_table_fault::none) parts->clear();
    return fault;
}

const char *part_table_fault_text(part_table_fault fault)
{
    switch (fault) {
    case part_table_fault::none: return "part table in order";
    case part_table_fault::version: return "part table of an unknown version";
    case part_table_fault::length: return "part table length does not match its part count";
    case part_table_fault::count: return "part table with no parts or more parts than rows";
    case part_table_fault::first: return "part table whose first part is not at row 0, stream byte 2";
    case part_table_fault::rows: return "part table rows out of order or past the picture";
    case part_table_fault::offsets: return "part table offsets out of order or past the image data";
    }
    return "part table fault";
}

} // namespace vxpng
