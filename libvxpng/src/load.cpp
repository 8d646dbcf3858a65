// load_png_file: one pass over the stream. libspng decodes the picture
// through a read callback; the callback hands every byte it reads to the
// chunk parser as well, which checks CRCs and collects the records.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <spng.h>

#include "chunk_parser.h"
#include "decode_limits.h"
#include "map_memory.h"
#include "png_bytes.h"
#include "spng_errors.h"
#include "vxpng.h"

namespace {

struct stream_tee {
    FILE *file;
    vxpng::chunk_parser parser;
    bool read_failed = false;
};

int read_and_parse(spng_ctx *, void *user, void *dest, size_t length)
{
    auto *tee = static_cast<stream_tee *>(user);
    const size_t got = std::fread(dest, 1, length, tee->file);
    if (got && tee->parser.feed(static_cast<const unsigned char *>(dest), got)) return SPNG_IO_ERROR;
    if (got == length) return 0;
    if (std::ferror(tee->file)) {
        tee->read_failed = true;
        return SPNG_IO_ERROR;
    }
    return SPNG_IO_EOF;
}

// Our own checks come first: the parser's verdict explains an aborted read
// better than libspng's code does.
int classify(const stream_tee &tee, int spng_error)
{
    if (tee.parser.error()) return tee.parser.error();
    if (tee.read_failed) return VXPNG_EREAD;
    // libspng reports zlib's Z_MEM_ERROR as a damaged stream; the failed
    // allocation left ENOMEM in errno, which decode() cleared first.
    if ((spng_error == SPNG_EIDAT_STREAM || spng_error == SPNG_EZLIB) && errno == ENOMEM)
        return VXPNG_ENOMEM;
    return vxpng::classify_decode_error(spng_error);
}

// The unused low bits at the end of a packed row are unspecified in PNG;
// the map has them zero.
void clear_row_padding(unsigned char *map, uint32_t row_bytes, uint32_t height,
                       uint64_t row_bits)
{
    const unsigned used = static_cast<unsigned>(row_bits % 8);
    if (!used) return;
    const unsigned char keep = static_cast<unsigned char>(0xff00u >> used);
    for (uint32_t y = 0; y < height; y++) map[uint64_t(y) * row_bytes + row_bytes - 1] &= keep;
}

// libspng hands out 16-bit samples in host order; the map is little-endian.
void samples_to_little_endian(unsigned char *map, size_t size)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (size_t i = 0; i + 1 < size; i += 2) {
        unsigned char t = map[i];
        map[i] = map[i + 1];
        map[i + 1] = t;
    }
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)map;
    (void)size;
#else
#error "unknown byte order"
#endif
}

int decode(FILE *stream, png_file *png)
{
    stream_tee tee{stream, {}, false};
    errno = 0;
    spng_ctx *ctx = spng_ctx_new(0);
    if (!ctx) return VXPNG_ENOMEM;

    unsigned char *map = nullptr;
    uint64_t mapping = 0;
    int rc = VXPNG_OK;
    struct spng_ihdr ihdr {};
    size_t map_size = 0;
    int e = spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    if (!e) e = spng_set_image_limits(ctx, vxpng::max_width, vxpng::max_height);
    if (!e) e = spng_set_chunk_limits(ctx, vxpng::max_chunk_size, vxpng::max_chunk_cache);
    if (!e) e = spng_set_png_stream(ctx, read_and_parse, &tee);
    if (!e) e = spng_get_ihdr(ctx, &ihdr);
    if (!e) e = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &map_size);
    if (e) {
        rc = classify(tee, e);
        goto out;
    }
    if (uint64_t(map_size) >= vxpng::max_map_size) {
        rc = VXPNG_ETOOBIG;
        goto out;
    }
    map = vxpng::map_allocate(map_size, &mapping);
    if (!map) {
        rc = VXPNG_ENOMEM;
        goto out;
    }
    e = spng_decode_image(ctx, map, map_size, SPNG_FMT_PNG, 0);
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
        const unsigned channels = vxpng::channels_of(ihdr.color_type);
        const uint64_t row_bits = uint64_t(ihdr.width) * channels * ihdr.bit_depth;
        const uint64_t row_bytes = (row_bits + 7) / 8;
        if (row_bytes * ihdr.height != map_size || row_bytes > UINT32_MAX) {
            rc = VXPNG_EPNG;
            goto out;
        }
        if (ihdr.bit_depth < 8) clear_row_padding(map, uint32_t(row_bytes), ihdr.height, row_bits);
        if (ihdr.bit_depth == 16) samples_to_little_endian(map, map_size);

        vxpng_records *records = tee.parser.release_records();
        if (!records) {
            rc = VXPNG_ENOMEM;
            goto out;
        }
        png->width = ihdr.width;
        png->bit_depth = ihdr.bit_depth;
        png->color_type = ihdr.color_type;
        png->interlace = ihdr.interlace_method;
        png->channels = static_cast<uint8_t>(channels);
        png->record_count = tee.parser.record_count();
        png->row_bytes = static_cast<uint32_t>(row_bytes);
        png->map_size = map_size;
        png->height = ihdr.height;
        png->format_version = tee.parser.format_version();
        png->map = map;
        png->records = records;
        png->reserved = mapping;
        map = nullptr;
    }

out:
    if (map) vxpng::map_release(map, mapping);
    spng_ctx_free(ctx);
    return rc;
}

} // namespace

extern "C" int load_png_file(FILE *stream, png_file *png)
{
    if (!png) return VXPNG_EARG;
    std::memset(png, 0, sizeof *png);
    if (!stream) return VXPNG_EARG;
    if (std::fseek(stream, 0, SEEK_SET) != 0) return VXPNG_EREAD;
    std::clearerr(stream);
    return decode(stream, png);
}
