/* Decode-only baseline: what decoding the picture costs, with nothing else.
 *
 *   vxpng_decode_only IN.png OUT.raw
 *
 * libspng reads the PNG from a FILE*, decodes it in the PNG's own format
 * (SPNG_FMT_PNG) into a malloc'd buffer, and the samples are written to
 * OUT.raw in one call. The benchmark runs vxpng against this program. */
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vxpng_decode_only IN.png OUT.raw\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  spng_ctx *ctx = spng_ctx_new(0);
  size_t size = 0;
  unsigned char *map = NULL;
  int rc = ctx ? spng_set_png_file(ctx, in) : SPNG_EMEM;
  if (!rc) rc = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
  if (!rc && !(map = malloc(size))) rc = SPNG_EMEM;
  if (!rc) rc = spng_decode_image(ctx, map, size, SPNG_FMT_PNG, 0);
  spng_ctx_free(ctx);
  fclose(in);
  if (rc) {
    fprintf(stderr, "%s: %s\n", argv[1], spng_strerror(rc));
    free(map);
    return 1;
  }
  FILE *out = fopen(argv[2], "wb");
  int ok = out && fwrite(map, 1, size, out) == size;
  if (out && fclose(out) != 0) ok = 0;
  free(map);
  if (!ok) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
