// The C side of bench/codec_bench.py: vxpng's encoder (as it is and as it
// was), libpng and libspng, each encoding and decoding in memory, and the
// inflate-alone floors of ISA-L, libdeflate and zlib, behind plain C
// functions that Python loads with ctypes and times beside OpenCV and
// Pillow. Every encoder gets the map as the library takes it (16-bit
// samples little-endian) and every decoder gives it back so, so that the
// script can check each output against the input.
#include <isa-l.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>
#if VXPNG_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "baseline_encode.h"
#include "fast_encode.h"
#include "speckle_pattern.h"
#include "vxpng.h"

namespace {

vxpng_picture Picture(const unsigned char *map, uint32_t w, uint32_t h, uint8_t depth,
                      uint8_t color_type) {
  vxpng_picture pic{};
  pic.width = w;
  pic.height = h;
  pic.bit_depth = depth;
  pic.color_type = color_type;
  pic.map = map;
  return pic;
}

size_t Give(unsigned char *png, size_t size, unsigned char *out, size_t cap) {
  const size_t n = png && size <= cap ? size : 0;
  if (n) std::memcpy(out, png, n);
  std::free(png);
  return n;
}

unsigned Channels(uint8_t color_type) {
  return color_type == 2 ? 3 : color_type == 6 ? 4 : color_type == 4 ? 2 : 1;
}

struct MemoryReader {
  const unsigned char *data;
  size_t size, at;
};

}  // namespace

extern "C" {

void cb_speckle(uint32_t w, uint32_t h, uint64_t seed, unsigned char *out) {
  const std::vector<unsigned char> map = vxtools::SpecklePattern(w, h, seed);
  std::memcpy(out, map.data(), map.size());
}

int cb_has_libdeflate() { return VXPNG_BENCH_LIBDEFLATE; }

size_t cb_vxpng_encode(const unsigned char *map, uint32_t w, uint32_t h, uint8_t depth,
                       uint8_t color_type, int level, uint32_t threads, uint32_t parts,
                       unsigned char *out, size_t cap) {
  const vxpng_picture pic = Picture(map, w, h, depth, color_type);
  vxpng::encode_settings settings;
  settings.level = level;
  settings.threads = threads;
  settings.parts = parts;
  unsigned char *png = nullptr;
  size_t size = 0;
  if (vxpng::fast_encode(&pic, settings, &png, &size) != VXPNG_OK) return 0;
  return Give(png, size, out, cap);
}

size_t cb_baseline_encode(const unsigned char *map, uint32_t w, uint32_t h, uint8_t depth,
                          uint8_t color_type, int level, unsigned char *out, size_t cap) {
  const vxpng_picture pic = Picture(map, w, h, depth, color_type);
  unsigned char *png = nullptr;
  size_t size = 0;
  if (vxpng_baseline::baseline_encode(&pic, level, &png, &size) != VXPNG_OK) return 0;
  return Give(png, size, out, cap);
}

struct Sink {
  unsigned char *out;
  size_t cap, size;
  bool overflow;
};

// The libpng calls of an encode, apart from any C++ object, since libpng's
// errors longjmp out of them.
static bool LibpngWrite(png_structp png, png_infop info, Sink *sink, png_bytepp rows, uint32_t w,
                        uint32_t h, int depth, int color_type) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(
      png, sink,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto *s = static_cast<Sink *>(png_get_io_ptr(p));
        if (s->size + n > s->cap) {
          s->overflow = true;
          return;
        }
        std::memcpy(s->out + s->size, data, n);
        s->size += n;
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// libpng at its defaults (zlib's default level, every filter tried).
size_t cb_libpng_encode(const unsigned char *map, uint32_t w, uint32_t h, uint8_t depth,
                        uint8_t color_type, unsigned char *out, size_t cap) {
  Sink sink{out, cap, 0, false};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return 0;
  }
  const size_t row_bytes = size_t(w) * Channels(color_type) * depth / 8;
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(map + y * row_bytes);
  const bool ok = LibpngWrite(png, info, &sink, rows.data(), w, h, depth, color_type);
  png_destroy_write_struct(&png, &info);
  return ok && !sink.overflow ? sink.size : 0;
}

// libspng at its defaults.
size_t cb_spng_encode(const unsigned char *map, uint32_t w, uint32_t h, uint8_t depth,
                      uint8_t color_type, unsigned char *out, size_t cap) {
  spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) return 0;
  spng_ihdr ihdr{};
  ihdr.width = w;
  ihdr.height = h;
  ihdr.bit_depth = depth;
  ihdr.color_type = color_type;
  const size_t size = size_t(w) * h * Channels(color_type) * depth / 8;
  int e = spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (!e) e = spng_set_ihdr(ctx, &ihdr);
  // libspng takes host order, which is the map's little-endian here.
  if (!e) e = spng_encode_image(ctx, map, size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t n = 0;
  unsigned char *png = nullptr;
  if (!e) png = static_cast<unsigned char *>(spng_get_png_buffer(ctx, &n, &e));
  spng_ctx_free(ctx);
  return e ? 0 : Give(png, n, out, cap);
}

// vxpng's load of any PNG into out; threads 1 keeps it on the calling
// thread, 2 lets it take pool workers at any size (a file's parts at once,
// or the pipeline), 0 leaves the library's default (its size threshold).
// Returns 0 on success.
int cb_vxpng_decode(const unsigned char *data, size_t n, unsigned char *out, size_t cap,
                    int threads) {
  vxpng_load_options options{};
  options.flags = VXPNG_LOAD_ANY_PNG | (threads ? VXPNG_LOAD_PIPELINE_SET : 0u);
  options.pipeline_min_bytes = threads > 1 ? 0 : UINT64_MAX;
  options.into = out;
  options.into_size = cap;
  png_file png{};
  const int rc = vxpng_load_memory(data, n, &options, &png, nullptr);
  free_png_file(&png);
  return rc;
}

static bool LibpngRead(png_structp png, png_infop info, MemoryReader *reader, unsigned char *out,
                       size_t cap, png_bytepp rows, uint32_t max_rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, [](png_structp p, png_bytep to, png_size_t k) {
    auto *r = static_cast<MemoryReader *>(png_get_io_ptr(p));
    if (r->size - r->at < k) png_error(p, "short");
    std::memcpy(to, r->data + r->at, k);
    r->at += k;
  });
  png_read_info(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const uint32_t h = png_get_image_height(png, info);
  if (h > max_rows || row_bytes * h > cap) png_error(png, "no room");
  for (uint32_t y = 0; y < h; ++y) rows[y] = out + y * row_bytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

int cb_libpng_decode(const unsigned char *data, size_t n, unsigned char *out, size_t cap) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  MemoryReader reader{data, n, 0};
  static thread_local std::vector<png_bytep> rows(1 << 16);
  const bool ok = LibpngRead(png, info, &reader, out, cap, rows.data(), uint32_t(rows.size()));
  png_destroy_read_struct(&png, &info, nullptr);
  return ok ? 0 : -1;
}

int cb_spng_decode(const unsigned char *data, size_t n, unsigned char *out, size_t cap) {
  spng_ctx *ctx = spng_ctx_new(0);
  if (!ctx) return -1;
  int e = spng_set_png_buffer(ctx, data, n);
  size_t size = 0;
  if (!e) e = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
  if (!e && size > cap) e = -1;
  if (!e) e = spng_decode_image(ctx, out, size, SPNG_FMT_PNG, 0);
  spng_ctx_free(ctx);
  return e;
}

// The inflate-alone floor on a zlib stream (the file's IDAT data joined):
// 0 ISA-L, 1 libdeflate, 2 zlib. Returns the bytes inflated, 0 on failure.
size_t cb_inflate(int which, const unsigned char *z, size_t n, unsigned char *out, size_t cap) {
  if (which == 0) {
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    state.next_in = const_cast<unsigned char *>(z);
    state.avail_in = static_cast<uint32_t>(n);
    state.next_out = out;
    state.avail_out = static_cast<uint32_t>(cap);
    if (isal_inflate_stateless(&state) != ISAL_DECOMP_OK) return 0;
    return state.total_out;
  }
  if (which == 1) {
#if VXPNG_BENCH_LIBDEFLATE
    static thread_local libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    size_t got = 0;
    if (!d || libdeflate_zlib_decompress(d, z, n, out, cap, &got) != LIBDEFLATE_SUCCESS) return 0;
    return got;
#else
    return 0;
#endif
  }
  uLongf got = cap;
  return uncompress(out, &got, z, n) == Z_OK ? got : 0;
}

}  // extern "C"
