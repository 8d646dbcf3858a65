/* Reads PNG files, annotated or not, from memory into one stacked buffer:
 * the header of the first gives the frame's shape, then each file is
 * decoded straight into its slice. Prints the stack's shape; exits 0 when
 * every file loaded with that shape. docs/load-outcomes.md shows this
 * program. */
#include <stdio.h>
#include <stdlib.h>

#include "vxpng.h"

/* The whole file in a malloc'ed buffer, or null. */
static unsigned char *read_all(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (!f) return NULL;
    unsigned char *data = NULL;
    long end = -1;
    if (fseek(f, 0, SEEK_END) == 0) end = ftell(f);
    if (end > 0 && fseek(f, 0, SEEK_SET) == 0 && (data = malloc((size_t)end)) != NULL &&
        fread(data, 1, (size_t)end, f) != (size_t)end) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = (size_t)end;
    return data;
}

int main(int argc, char **argv)
{
    const int count = argc - 1;
    unsigned char *stack = NULL;
    uint32_t height = 0, row_bytes = 0; /* every frame's shape */
    size_t frame = 0;                   /* bytes per frame: row_bytes * height */
    png_file png;
    int status = 0;

    for (int i = 0; i < count && status == 0; i++) {
        size_t size = 0;
        unsigned char *data = read_all(argv[i + 1], &size);
        if (!data) {
            status = 2;
            break;
        }
        vxpng_load_options options = {VXPNG_LOAD_ANY_PNG, 0, NULL, 0, 0};
        if (!stack) {
            /* The first file's header, without decoding, sizes the stack. */
            options.flags |= VXPNG_LOAD_RECORDS_ONLY;
            if (vxpng_load_memory(data, size, &options, &png, NULL) == VXPNG_OK) {
                height = png.height;
                row_bytes = png.row_bytes;
                frame = png.map_size;
                stack = malloc(frame * (size_t)count);
                free_png_file(&png);
            }
            options.flags &= ~VXPNG_LOAD_RECORDS_ONLY;
        }
        options.into = stack ? stack + frame * (size_t)i : NULL;
        options.into_size = frame;
        vxpng_outcome outcome;
        /* A larger frame does not fit its slice (VXPNG_EARG); a smaller
         * one would, so the shape is compared too. */
        if (!stack || vxpng_load_memory(data, size, &options, &png, &outcome) != VXPNG_OK) {
            fprintf(stderr, "%s: %s\n", argv[i + 1], stack ? vxpng_strerror(outcome.code) : "no header");
            status = 3;
        } else {
            if (png.height != height || png.row_bytes != row_bytes) {
                fprintf(stderr, "%s: %u rows of %u bytes, not %u of %u\n", argv[i + 1], png.height,
                        png.row_bytes, height, row_bytes);
                status = 4;
            }
            free_png_file(&png); /* the slice stays the stack's */
        }
        free(data);
    }
    if (status == 0) printf("%d x %u x %u bytes\n", count, height, row_bytes);
    free(stack);
    return status;
}
