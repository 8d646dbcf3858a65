// load_png_file: one pass over the stream. libspng reads the signature and
// IHDR through a read callback that also hands every byte to the chunk
// parser, which checks CRCs and the container rules and collects the
// records. Then one of two decoders takes over:
// - the fast path (the default; fast_decode.cpp):
//   our own IDAT stage inflates and de-filters, and a second libspng
//   context still judges every standard chunk;
// - the libspng path (chosen by decode_path.h):
//   libspng decodes the picture through the same callback, while the
//   parser hands the image data to our inflater as well, which judges the
//   stream by the fast path's rules (libspng stops once it has every row).
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <spng.h>

#include "damage.h"
#include "decode_limits.h"
#include "decode_path.h"
#include "fast_decode.h"
#include "load_stream.h"
#include "loaders.h"
#include "map_memory.h"
#include "parts_decode.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "spng_errors.h"
#include "vxpng.h"

namespace vxpng {

int read_and_parse(spng_ctx *, void *user, void *dest, size_t length)
{
    auto *tee = static_cast<stream_tee *>(user);
    return tee->read(dest, length);
}

int stream_tee::read(void *dest, size_t length)
{
    const size_t got = in.read(dest, length);
    consumed += got;
    last_read = got;
    if (got && parser.feed(static_cast<const unsigned char *>(dest), got)) return SPNG_IO_ERROR;
    if (got == length) return 0;
    if (in.failed()) {
        read_failed = true;
        return SPNG_IO_ERROR;
    }
    ended = true;
    return SPNG_IO_EOF;
}

const unsigned char *stream_tee::view(size_t length)
{
    const unsigned char *p = in.view(length);
    if (!p) return nullptr;
    consumed += length;
    last_read = length;
    return parser.feed(p, length) ? nullptr : p;
}

int spng_context_for_reading(spng_ctx *ctx, spng_rw_fn *read, void *user)
{
    int e = spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (!e) e = spng_set_image_limits(ctx, max_width, max_height);
    if (!e) e = spng_set_chunk_limits(ctx, max_chunk_size, max_chunk_cache);
    if (!e) e = spng_set_png_stream(ctx, read, user);
    return e;
}

void fill_png_file(png_file *png, const spng_ihdr &ihdr, const picture_rows &rows, stream_tee &tee,
                   vxpng_records *records, unsigned char *map, uint64_t mapping)
{
    png->width = ihdr.width;
    png->bit_depth = ihdr.bit_depth;
    png->color_type = ihdr.color_type;
    png->interlace = ihdr.interlace_method;
    png->channels = static_cast<uint8_t>(channels_of(ihdr.color_type));
    png->record_count = tee.parser.record_count();
    png->row_bytes = rows.row_bytes;
    png->map_size = uint64_t(rows.row_bytes) * rows.height;
    png->height = ihdr.height;
    png->format_version = tee.parser.format_version();
    png->map = map;
    png->records = records;
    png->reserved = mapping;
}

} // namespace vxpng

namespace {

using vxpng::stream_tee;

// Our own checks come first: the parser's verdict explains an aborted read
// better than libspng's code does.
int classify(const stream_tee &tee, int spng_error)
{
    if (tee.parser.error()) return tee.parser.error();
    if (tee.read_failed) return VXPNG_EREAD;
    return vxpng::classify_decode_error(spng_error);
}

// The unused bits at the end of each packed row, cleared.
void clear_padding(unsigned char *map, uint32_t row_bytes, uint32_t height, uint64_t row_bits)
{
    for (uint32_t y = 0; y < height; y++)
        vxpng::clear_row_padding(map + uint64_t(y) * row_bytes, row_bytes, row_bits);
}

// libspng's zlib found the image data damaged, where our inflater may not
// have yet: ISA-L holds back the last symbols of its input until more
// comes. The fast path would go on to the end of the IDAT run, so this
// path does too, through the parser: its verdict (the inflater's at the
// end of the run, or a fault in the chunks up to the next one's header)
// or the file's end (a truncated file) is the one the fast path gives.
// libspng's own error stands when the parser finds nothing.
int drain_image_data(stream_tee &tee, int spng_error)
{
    unsigned char buffer[4096];
    while (!tee.parser.error() && !tee.parser.past_idat_run()) {
        size_t want = tee.parser.wanted();
        if (want == 0 || want > sizeof buffer) want = sizeof buffer;
        if (int r = tee.read(buffer, want)) return r;
    }
    return spng_error;
}

// The libspng path, continuing on the context that has read IHDR. libspng
// decodes into packed rows: a caller's buffer with a wider stride gets them
// from a scratch map, row by row.
int decode_with_libspng(spng_ctx *ctx, stream_tee &tee, const spng_ihdr &ihdr,
                        const vxpng::map_target &target, png_file *png)
{
    unsigned char *map = nullptr;
    uint64_t mapping = 0;
    unsigned char *into = nullptr;
    size_t stride = 0;
    int rc = VXPNG_OK;
    size_t map_size = 0;
    vxpng::idat_decoder checker;
    int e = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &map_size);
    if (e) return classify(tee, e);
    if (uint64_t(map_size) >= vxpng::max_map_size) return VXPNG_ETOOBIG;
    const vxpng::picture_rows rows = vxpng::rows_of(ihdr);
    if (target.into) {
        uint64_t ignored;
        if (int r = vxpng::map_for(target, rows.row_bytes, ihdr.height, &into, &ignored, &stride)) return r;
        if (stride == rows.row_bytes && uint64_t(rows.row_bytes) * ihdr.height == map_size) {
            // libspng ORs interlaced pixels below 8 bits into the map.
            std::memset(into, 0, map_size);
            map = into;
            mapping = vxpng::caller_memory;
            into = nullptr;
        }
    }
    if (!map) map = vxpng::map_allocate(map_size, &mapping);
    if (!map) return VXPNG_ENOMEM;
    // Our own inflater judges the whole stream as the fast path does: its
    // end, its Adler-32 and nothing but the picture's rows in it. libspng
    // stops reading the stream once it has every row.
    if ((rc = checker.start_check(ihdr.width, ihdr.height, ihdr.color_type, ihdr.bit_depth,
                                  ihdr.interlace_method != 0)))
        goto out;
    if (tee.parser.seen_idat()) {
        rc = VXPNG_EINTERNAL; // libspng read past IHDR before decoding
        goto out;
    }
    tee.parser.check_stream(&checker);
    tee.parser.check_idat_crc(true);
    e = spng_decode_image(ctx, map, map_size, SPNG_FMT_PNG, 0);
    if (e && !tee.parser.error() && !tee.read_failed && vxpng::classify_decode_error(e) == VXPNG_EIMAGE)
        e = drain_image_data(tee, e);
    // Reads the chunks after the image through IEND. A bad IDAT CRC is only
    // reported here.
    if (!e) e = spng_decode_chunks(ctx);
    if (e) {
        rc = classify(tee, e);
        goto out;
    }
    if (tee.parser.error()) {
        rc = tee.parser.error();
        goto out;
    }
    if (!tee.parser.complete()) {
        rc = VXPNG_EPNG;
        goto out;
    }

    {
        if (uint64_t(rows.row_bytes) * ihdr.height != map_size) {
            rc = VXPNG_EPNG;
            goto out;
        }
        if (ihdr.bit_depth < 8) clear_padding(map, rows.row_bytes, ihdr.height, rows.row_bits);
        // libspng hands out 16-bit samples in host order.
        if (ihdr.bit_depth == 16) vxpng::host16_samples_to_le(map, map_size);
        if (into) {
            for (uint32_t y = 0; y < ihdr.height; y++)
                std::memcpy(into + uint64_t(y) * stride, map + uint64_t(y) * rows.row_bytes, rows.row_bytes);
            vxpng::map_release(map, mapping);
            map = into;
            mapping = vxpng::caller_memory;
        }

        vxpng_records *records = tee.parser.release_records();
        if (!records) {
            rc = VXPNG_ENOMEM;
            goto out;
        }
        vxpng::fill_png_file(png, ihdr, rows, tee, records, map, mapping);
        map = nullptr;
    }

out:
    tee.parser.check_stream(nullptr);
    if (map) vxpng::map_release(map, mapping);
    return rc;
}

int decode(vxpng::input &in, const vxpng::decode_choice &choice, bool any_png,
           const vxpng::map_target &target, png_file *png)
{
    vxpng::damage_reset();
    stream_tee tee{in};
    tee.parser.header_optional(any_png);
    vxpng::clear_allocation_failure();
    spng_ctx *ctx = vxpng::new_spng_context(0);
    if (!ctx) return VXPNG_ENOMEM;
    struct spng_ihdr ihdr {};
    int rc;
    bool judge_again = false;
    int e = vxpng::spng_context_for_reading(ctx, vxpng::read_and_parse, &tee);
    if (!e) e = spng_get_ihdr(ctx, &ihdr);
    const bool fast_possible = !e && tee.consumed + 4 == vxpng::ihdr_end;
    if (e) {
        rc = classify(tee, e);
    } else if (fast_possible && choice.path == vxpng::decode_path::fast) {
        rc = vxpng::decode_fast(tee, ihdr, choice.pipeline_min_bytes, choice.parts_min_bytes, target, png);
    } else {
        rc = decode_with_libspng(ctx, tee, ihdr, target, png);
        judge_again = rc == VXPNG_EIMAGE && fast_possible;
    }
    spng_ctx_free(ctx);
    // The file's parts did not hold (a wrong table, or damage in or after
    // the image data): the load is made again in stream order on one
    // thread, which gives the verdict and damage report of a one-thread
    // load of the file.
    if (rc == vxpng::parts_refused) {
        std::memset(png, 0, sizeof *png);
        if (!in.rewind()) return VXPNG_EREAD;
        vxpng::decode_choice in_order = choice;
        in_order.parts_min_bytes = UINT64_MAX;
        in_order.pipeline_min_bytes = UINT64_MAX;
        return decode(in, in_order, any_png, target, png);
    }
    vxpng::damage_settle(rc, tee.parser, tee.ended);
    // Damaged image data, found by libspng's zlib: zlib may see a fault in
    // the stream before ISA-L would, so that a file with a second fault
    // after it (a damaged chunk, the file's end) would be refused for the
    // other fault than on the fast path. The fast path judges it again, so
    // that both paths give one code and one damage report for every file.
    if (judge_again && in.rewind()) {
        std::memset(png, 0, sizeof *png);
        vxpng::decode_choice fast = choice;
        fast.path = vxpng::decode_path::fast;
        return decode(in, fast, any_png, target, png);
    }
    return rc;
}

} // namespace

int vxpng::load_image(input &in, const decode_choice &choice, png_file *png, bool any_png,
                      const map_target &target)
{
    if (!png) return VXPNG_EARG;
    std::memset(png, 0, sizeof *png);
    if (!in.rewind()) return VXPNG_EREAD;
    return decode(in, choice, any_png, target, png);
}

int vxpng::load_image(FILE *stream, const decode_choice &choice, png_file *png, bool any_png)
{
    if (!png) return VXPNG_EARG;
    std::memset(png, 0, sizeof *png);
    if (!stream) return VXPNG_EARG;
    file_input in(stream);
    return load_image(in, choice, png, any_png);
}

extern "C" int load_png_file(FILE *stream, png_file *png)
{
    return vxpng::load_image(stream, vxpng::default_decode_choice(), png);
}
