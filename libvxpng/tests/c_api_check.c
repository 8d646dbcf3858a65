/* The public header compiled as C, and the library linked into a C
 * program: loads the annotated PNG given as argument, through the stream
 * entry and through the load flow, and looks up its container identity
 * record, then writes its map back through a temporary file in two parts
 * with the write options. Exits 0 when all of it works. */
#include <stdio.h>
#include <string.h>

#include "vxpng.h"

int main(int argc, char **argv)
{
    _Static_assert(sizeof(png_file) == 56, "png_file is 56 bytes");
    if (argc < 2 || !is_vxpng(argv[1])) return 1;
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 2;
    png_file png;
    memset(&png, 0, sizeof png);
    unsigned char record[32];
    int ok = load_png_file(f, &png) == VXPNG_OK && png.map && png.row_bytes && png.height &&
             get_chunk_info(&png, 8, record, sizeof record) == VXPNG_OK &&
             get_chunk_info(&png, 8, record, 31) == VXPNG_ESIZE && memcmp(record, "VXPNG", 5) == 0;
    free_png_file(&png);
    free_png_file(&png);
    fclose(f);

    vxpng_load_options options = {VXPNG_LOAD_RECORDS_ONLY, 0, NULL, 0, 0};
    vxpng_outcome outcome;
    ok = ok && vxpng_load_path(argv[1], &options, &png, &outcome) == VXPNG_OK &&
         outcome.status == VXPNG_STATUS_LOADED && !png.map && png.map_size &&
         get_chunk_info(&png, 8, record, sizeof record) == VXPNG_OK;
    free_png_file(&png);
    printf("%s\n", vxpng_strerror(VXPNG_EPNG));
    free_png_file(&png);
    memset(&png, 0, sizeof png);
    FILE *again = fopen(argv[1], "rb");
    ok = ok && again && load_png_file(again, &png) == VXPNG_OK;
    if (again) fclose(again);
    if (ok) {
        vxpng_picture picture;
        memset(&picture, 0, sizeof picture);
        picture.width = png.width;
        picture.height = png.height;
        picture.bit_depth = png.bit_depth;
        picture.color_type = png.color_type;
        picture.map = png.map;
        vxpng_write_options write;
        vxpng_write_options_init(&write);
        write.parts = 2;
        write.threads = 2;
        FILE *out = tmpfile();
        ok = out && vxpng_write_png_with(out, &picture, NULL, 0, &write) == VXPNG_OK;
        if (out) fclose(out);
    }
    free_png_file(&png);
    return ok ? 0 : 3;
}
