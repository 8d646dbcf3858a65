// load_png_records: the container walk alone. The chunk parser sees every
// byte except IDAT data, which is skipped over, so a capture's
// records and picture header cost a few small reads whatever its size.
#include <cstdio>
#include <cstring>

#include "chunk_parser.h"
#include "damage.h"
#include "decode_limits.h"
#include "input.h"
#include "loaders.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "vxpng.h"

namespace {

// The IHDR rules and limits the decoder applies, with the same codes.
int check_ihdr(const unsigned char *ihdr, png_file *png)
{
    const uint32_t width = vxpng::load_be32(ihdr);
    const uint32_t height = vxpng::load_be32(ihdr + 4);
    const uint8_t depth = ihdr[8], color_type = ihdr[9];
    // Tested before the library's own limits, so that a size PNG forbids counts as damage and only
    // a legal but large one as too big.
    if (width == 0 || height == 0 || width > vxpng::max_chunk_length || height > vxpng::max_chunk_length)
        return VXPNG_EPNG;
    if (width > vxpng::max_width || height > vxpng::max_height) return VXPNG_ETOOBIG;
    if (!vxpng::depth_allowed(color_type, depth)) return VXPNG_EPNG;
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) return VXPNG_EPNG;

    const uint64_t row_bytes = vxpng::row_bytes_of(width, color_type, depth);
    // A map of exactly max_map_size bytes is already refused.
    if (row_bytes * height >= vxpng::max_map_size) return VXPNG_ETOOBIG;

    // Reached only after every check has passed, so a refused IHDR leaves *png untouched.
    png->width = width;
    png->height = height;
    png->bit_depth = depth;
    png->color_type = color_type;
    png->interlace = ihdr[12];
    png->channels = static_cast<uint8_t>(vxpng::channels_of(color_type));
    png->row_bytes = static_cast<uint32_t>(row_bytes);
    png->map_size = row_bytes * height;
    return VXPNG_OK;
}

// Alternates between skipping IDAT data and feeding the parser the bytes it asks for. *ended is
// set only when a read comes up short.
int walk(vxpng::input &in, bool any_png, png_file *png, vxpng::chunk_parser &parser, bool *ended)
{
    parser.header_optional(any_png);
    unsigned char buffer[16384];
    bool header_checked = false;
    while (!parser.complete()) {
        if (const uint32_t skip = parser.idat_left()) {
            if (!in.skip(skip)) return VXPNG_EREAD;
            // The parser must be told of the skipped bytes, or it would take the next ones read
            // for image data.
            parser.skip_idat(skip);
            continue;
        }
        size_t want = parser.wanted();
        // A larger request is met over several turns: if 40000 bytes are wanted, this turn reads
        // 16384 and the next asks again.
        if (want > sizeof buffer) want = sizeof buffer;
        const size_t got = in.read(buffer, want);
        if (got) {
            // The bytes of a short read are fed before the shortage is judged, so an error the
            // parser finds in them wins.
            if (int rc = parser.feed(buffer, got)) return rc;
        }
        if (got < want) {
            *ended = !in.failed();
            return in.failed() ? VXPNG_EREAD : VXPNG_EPNG;
        }
        // Checked once, as soon as the IHDR is in, so that a refused picture costs no further
        // reads.
        if (!header_checked && parser.has_ihdr()) {
            if (int rc = check_ihdr(parser.ihdr(), png)) return rc;
            header_checked = true;
        }
    }
    // A truncated or oversized IHDR, no picture data, or a palette image
    // without its palette: the decoder would refuse these as damaged.
    if (!header_checked || !parser.seen_idat()) return VXPNG_EPNG;

    // The records now belong to this function, so the palette refusal below has to free them
    // itself.
    vxpng_records *records = parser.release_records();
    if (!records) return VXPNG_ENOMEM;
    if (png->color_type == 3 && !records->has_palette) {
        vxpng::records_free(records);
        return VXPNG_EPNG;
    }
    png->record_count = parser.record_count();
    png->format_version = parser.format_version();
    png->records = records;
    return VXPNG_OK;
}

} // namespace

int vxpng::load_records(input &in, png_file *png, bool any_png)
{
    if (!png) return VXPNG_EARG;
    std::memset(png, 0, sizeof *png);
    // The kind test may have moved the position of a stream that the input shares.
    if (!in.rewind()) return VXPNG_EREAD;
    vxpng::damage_reset();
    vxpng::chunk_parser parser;
    bool ended = false;
    const int rc = walk(in, any_png, png, parser, &ended);
    vxpng::damage_settle(rc, parser, ended);
    // check_ihdr may have filled the picture fields before a later chunk failed. No records are
    // lost, since walk stores them only just before it returns VXPNG_OK.
    if (rc != VXPNG_OK) std::memset(png, 0, sizeof *png);
    return rc;
}

int vxpng::load_records(FILE *stream, png_file *png, bool any_png)
{
    if (!png) return VXPNG_EARG;
    std::memset(png, 0, sizeof *png);
    // Tested after the zeroing, so a null stream still leaves *png empty.
    if (!stream) return VXPNG_EARG;
    file_input in(stream);
    return load_records(in, png, any_png);
}

// any_png keeps its default of false, so the parser is not told that the header is optional.
extern "C" int load_png_records(FILE *stream, png_file *png) { return vxpng::load_records(stream, png); }
