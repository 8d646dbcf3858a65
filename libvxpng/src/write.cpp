// vxpng_write_png: encodes the picture into memory, then inserts the
// annotation chunks through vxpng_annotate. Non-interlaced pictures go
// through fast_encode; interlaced ones through libspng.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <spng.h>

#include "decode_limits.h"
#include "fast_encode.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "record_args.h"
#include "vxpng.h"

namespace {

// Checks a picture and its records, encodes the picture into a memory buffer, then hands that
// buffer to vxpng_annotate, which writes to the caller's stream. The shorter entry points fill in
// options and end in vxpng_write_png_with, where the checks are made. Encoding finishes before the
// stream is first used, so a picture that fails to encode leaves the stream untouched. Both
// encoding paths yield a malloc-style buffer that is freed after annotation, whatever its result.
int classify_encode_error(int e)
{
    switch (e) {
    case SPNG_EMEM:
    case SPNG_EZLIB_INIT: return VXPNG_ENOMEM;
    case SPNG_EOVERFLOW: return VXPNG_ETOOBIG;
    default:
        // Invalid dimensions, depth, colour type or palette.
        return VXPNG_EARG;
    }
}

// libspng takes 16-bit samples in host order; the picture is little-endian.
// Returns a copy in host order, or null when out of memory.
unsigned char *samples_to_host(const void *map, size_t size)
{
    // The caller's map is const, so the conversion needs its own buffer; whoever calls this frees
    // it.
    auto *copy = static_cast<unsigned char *>(std::malloc(size));
    if (copy) vxpng::le16_samples_to_host(copy, static_cast<const unsigned char *>(map), size);
    return copy;
}

// On success the caller owns *png and releases it with std::free. The first nonzero e skips the
// remaining steps, yet the context is freed on each path after its creation.
int encode(const vxpng_picture *pic, const void *map, size_t map_size, void **png, size_t *png_size)
{
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) return VXPNG_ENOMEM;
    // Zeroing also sets the compression and filter methods, for which PNG defines only the value
    // 0.
    struct spng_ihdr ihdr {};
    ihdr.width = pic->width;
    ihdr.height = pic->height;
    ihdr.bit_depth = pic->bit_depth;
    ihdr.color_type = pic->color_type;
    ihdr.interlace_method = pic->interlace;

    int e = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    if (!e) e = spng_set_ihdr(ctx, &ihdr);
    if (!e && pic->color_type == 3) {
        struct spng_plte plte {};
        plte.n_entries = pic->palette_entries;
        // The palette is packed RGB triples, so entry 2 comes from bytes 6, 7 and 8. The caller
        // has already limited the count to 256, the size of plte.entries.
        for (uint32_t i = 0; i < pic->palette_entries; i++) {
            plte.entries[i].red = pic->palette[3 * i];
            plte.entries[i].green = pic->palette[3 * i + 1];
            plte.entries[i].blue = pic->palette[3 * i + 2];
        }
        e = spng_set_plte(ctx, &plte);
    }
    if (!e) e = spng_encode_image(ctx, map, map_size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (!e) {
        *png = spng_get_png_buffer(ctx, png_size, &e);
        if (!e && !*png) e = SPNG_EMEM;
    }
    // Freeing the context leaves the PNG buffer alive, because spng_get_png_buffer passed its
    // ownership on.
    spng_ctx_free(ctx);
    return e ? classify_encode_error(e) : VXPNG_OK;
}

} // namespace

extern "C" int vxpng_write_png(FILE *out, const vxpng_picture *picture, const vxpng_record *records,
                               size_t count)
{
    return vxpng_write_png_level(out, picture, records, count, VXPNG_LEVEL_DEFAULT);
}

extern "C" int vxpng_write_png_level(FILE *out, const vxpng_picture *picture, const vxpng_record *records,
                                     size_t count, int level)
{
    vxpng_write_options options;
    vxpng_write_options_init(&options);
    options.level = level;
    return vxpng_write_png_with(out, picture, records, count, &options);
}

extern "C" void vxpng_write_options_init(vxpng_write_options *options)
{
    if (!options) return;
    options->level = VXPNG_LEVEL_DEFAULT;
    options->threads = 1;
    options->parts = 1;
}

extern "C" int vxpng_write_png_with(FILE *out, const vxpng_picture *picture, const vxpng_record *records,
                                    size_t count, const vxpng_write_options *options)
{
    // Prepared on each call so that null options behave exactly like freshly initialised ones.
    vxpng_write_options defaults;
    vxpng_write_options_init(&defaults);
    if (!options) options = &defaults;
    const int level = options->level;
    if (!out || !picture || !picture->map) return VXPNG_EARG;
    if (level < VXPNG_LEVEL_FASTEST || level > VXPNG_LEVEL_SMALLEST) return VXPNG_EARG;
    if (int rc = vxpng::check_records(records, count)) return rc;
    if (!vxpng::channels_of(picture->color_type) || !picture->width || !picture->height) return VXPNG_EARG;
    if (picture->color_type == 3 &&
        (!picture->palette || picture->palette_entries < 1 || picture->palette_entries > 256))
        return VXPNG_EARG;

    const uint64_t map_size =
        vxpng::row_bytes_of(picture->width, picture->color_type, picture->bit_depth) * picture->height;
    // Readers refuse maps of 4 GiB or more, so never write one.
    if (map_size >= vxpng::max_map_size) return VXPNG_ETOOBIG;

    if (picture->interlace == 0) {
        // A palette may not hold more colours than the depth can index: at 4 bits, 16 entries pass
        // and 17 are refused.
        if (!vxpng::depth_allowed(picture->color_type, picture->bit_depth) || picture->width > INT32_MAX ||
            picture->height > INT32_MAX ||
            (picture->color_type == 3 && picture->palette_entries > (1u << picture->bit_depth)))
            return VXPNG_EARG;
        unsigned char *png = nullptr;
        size_t png_size = 0;
        vxpng::encode_settings settings;
        settings.level = level;
        // Zero threads counts as one, and zero parts means one part per thread: threads 4 with
        // parts 0 gives 4 parts, while 0 and 0 gives one of each.
        settings.threads = std::max<uint32_t>(1, options->threads);
        settings.parts = options->parts ? options->parts : settings.threads;
        int rc = vxpng::fast_encode(picture, settings, &png, &png_size);
        if (rc) return rc;
        rc = vxpng_annotate(out, png, png_size, records, count);
        std::free(png);
        return rc;
    }

    unsigned char *swapped = nullptr;
    const void *map = picture->map;
    // Only 16-bit samples have a byte order. For other depths swapped stays null, and freeing it
    // below does nothing.
    if (picture->bit_depth == 16) {
        map = swapped = samples_to_host(picture->map, size_t(map_size));
        if (!map) return VXPNG_ENOMEM;
    }
    void *png = nullptr;
    size_t png_size = 0;
    // Level, threads and parts are not passed on here, so they do not shape interlaced output.
    int rc = encode(picture, map, size_t(map_size), &png, &png_size);
    std::free(swapped);
    if (rc) return rc;
    rc = vxpng_annotate(out, png, png_size, records, count);
    std::free(png);
    return rc;
}

extern "C" uint64_t vxpng_row_bytes(uint32_t width, uint8_t color_type, uint8_t bit_depth)
{
    // Zero marks a colour type and depth that PNG does not allow together.
    if (!vxpng::depth_allowed(color_type, bit_depth)) return 0;
    return vxpng::row_bytes_of(width, color_type, bit_depth);
}
