// Where the time of a load goes, and the writer against libspng's encoder.
//
//   vxpng_stage_bench REPS FILE...
//   vxpng_stage_bench --stages REPS FILE...
//
// For each PNG (annotated or plain), in this process, medians over REPS
// runs of:
// - load_png_file on the fast path (pipelined as the library decides), on
//   the fast path held to one thread, and on the libspng path;
// - the stages alone: ISA-L inflate of the IDAT stream into a small ring
//   (the floor for any decoder that streams), zlib inflate of the same, our
//   de-filter of the inflated rows into a map, and allocating and touching
//   a map of that size (the page faults every decoder pays).
// Then, on the first file's samples, vxpng_write_png_level at each level
// against libspng's default encode: time and file size.
// With --stages, only the stages and the two fast loads, one line a file for
// another benchmark to read: "stages FILE ISAL ZLIB DEFILTER FAULTS
// LOAD_ONE_THREAD LOAD" in milliseconds of CPU time (LOAD's on every thread).
#include <isa-l.h>
#include <spng.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "idat_decoder.h"
#include "map_memory.h"
#include "unfilter.h"
#include "vxpng.h"

namespace {

using bytes = std::vector<unsigned char>;

// Wall time; with --stages, the process's CPU time, which a busy machine
// disturbs far less.
clockid_t clock_id = CLOCK_MONOTONIC;

double NowMs() {
  timespec ts;
  clock_gettime(clock_id, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Time(int reps, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    const double t0 = NowMs();
    f();
    ms.push_back(NowMs() - t0);
  }
  return Median(ms);
}

bytes ReadFile(const std::string& path) {
  bytes data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
  }
  return data;
}

uint32_t Be32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bytes IdatStream(const bytes& png) {
  bytes z;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = Be32(&png[at]);
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      z.insert(z.end(), &png[at + 8], &png[at + 8 + n]);
    at += 12 + size_t{n};
  }
  return z;
}

// A whole load through the public flow, any PNG, with the decoder choices given.
bool Load(const std::string& path, png_file* png, uint32_t flags = 0,
          uint64_t pipeline_min_bytes = 0) {
  const vxpng_load_options options{flags | VXPNG_LOAD_ANY_PNG, pipeline_min_bytes, nullptr, 0, 0};
  return vxpng_load_path(path.c_str(), &options, png, nullptr) == VXPNG_OK;
}

void LoadOnce(const std::string& path, uint32_t flags = 0, uint64_t pipeline_min_bytes = 0) {
  png_file png{};
  if (!Load(path, &png, flags, pipeline_min_bytes)) std::abort();
  free_png_file(&png);
}

void LibspngDecode(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  spng_ctx* ctx = spng_ctx_new(0);
  size_t len = 0;
  spng_set_png_file(ctx, f);
  spng_decoded_image_size(ctx, SPNG_FMT_PNG, &len);
  void* buf = std::malloc(len);
  if (spng_decode_image(ctx, buf, len, SPNG_FMT_PNG, 0) != 0) std::abort();
  std::free(buf);
  spng_ctx_free(ctx);
  std::fclose(f);
}

// Streaming ISA-L inflate into a 128 KiB ring; returns bytes out.
uint64_t IsalInflate(const bytes& z, bytes& ring) {
  inflate_state st;
  isal_inflate_init(&st);
  st.crc_flag = ISAL_ZLIB;
  st.next_in = const_cast<unsigned char*>(z.data());
  st.avail_in = uint32_t(z.size());
  uint64_t out = 0;
  while (st.block_state != ISAL_BLOCK_FINISH) {
    st.next_out = ring.data();
    st.avail_out = uint32_t(ring.size());
    if (isal_inflate(&st) < 0) std::abort();
    out += ring.size() - st.avail_out;
    if (st.avail_out == ring.size() && st.avail_in == 0) break;
  }
  return out;
}

uint64_t ZlibInflate(const bytes& z, bytes& ring) {
  z_stream s{};
  inflateInit(&s);
  s.next_in = const_cast<unsigned char*>(z.data());
  s.avail_in = uInt(z.size());
  uint64_t out = 0;
  int r = Z_OK;
  while (r == Z_OK) {
    s.next_out = ring.data();
    s.avail_out = uInt(ring.size());
    r = inflate(&s, Z_NO_FLUSH);
    out += ring.size() - s.avail_out;
  }
  inflateEnd(&s);
  return out;
}

bytes Inflated(const bytes& z, size_t size) {
  bytes raw(size);
  uLongf n = size;
  uncompress(raw.data(), &n, z.data(), z.size());
  return raw;
}

bool LibspngEncode(const png_file& png, bytes* out) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = png.width;
  ihdr.height = png.height;
  ihdr.bit_depth = png.bit_depth;
  ihdr.color_type = png.color_type;
  spng_set_ihdr(ctx, &ihdr);
  // libspng takes host order, which is the map's little-endian here.
  int e = spng_encode_image(ctx, png.map, png.map_size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t n = 0;
  void* buf = e ? nullptr : spng_get_png_buffer(ctx, &n, &e);
  if (buf) out->assign(static_cast<unsigned char*>(buf), static_cast<unsigned char*>(buf) + n);
  std::free(buf);
  spng_ctx_free(ctx);
  return buf != nullptr;
}

bool VxpngEncode(const png_file& png, int level, bytes* out) {
  vxpng_picture pic{};
  pic.width = png.width;
  pic.height = png.height;
  pic.bit_depth = png.bit_depth;
  pic.color_type = png.color_type;
  pic.map = png.map;
  char* buf = nullptr;
  size_t n = 0;
  FILE* f = open_memstream(&buf, &n);
  const int rc = vxpng_write_png_level(f, &pic, nullptr, 0, level);
  std::fclose(f);
  out->assign(buf, buf + n);
  std::free(buf);
  return rc == VXPNG_OK;
}

// The stages of one file's load, each a median over REPS runs.
struct Stages {
  double isal, zlib, defilter, faults;
};

Stages TimeStages(int reps, const png_file& png, const bytes& z) {
  const size_t raw_row = png.row_bytes + 1;
  const bytes raw = Inflated(z, raw_row * png.height);
  const unsigned bpp = std::max(1u, unsigned(png.channels) * png.bit_depth / 8);
  bytes ring(128 << 10);
  bytes map(png.map_size);
  std::memset(map.data(), 0, map.size());
  Stages t;
  t.isal = Time(reps, [&] { IsalInflate(z, ring); });
  t.zlib = Time(reps, [&] { ZlibInflate(z, ring); });
  // In blocks of rows, as the decoder hands them over.
  t.defilter = Time(reps, [&] {
    vxpng::unfilter_rows(map.data(), png.row_bytes, raw.data(), raw_row, nullptr, png.height,
                         png.row_bytes, bpp);
  });
  t.faults = Time(reps, [&] {
    uint64_t mapping = 0;
    unsigned char* m = vxpng::map_allocate(png.map_size, &mapping);
    for (uint64_t at = 0; at < png.map_size; at += 4096) m[at] = 1;
    vxpng::map_release(m, mapping);
  });
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const bool stages_only = argc > 1 && std::strcmp(argv[1], "--stages") == 0;
  if (stages_only) {
    --argc;
    ++argv;
    clock_id = CLOCK_PROCESS_CPUTIME_ID;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: vxpng_stage_bench [--stages] REPS FILE...\n");
    return 2;
  }
  const int reps = std::max(1, std::atoi(argv[1]));
  png_file first{};
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    png_file png{};
    if (!Load(path, &png)) {
      std::fprintf(stderr, "%s does not load\n", path.c_str());
      return 1;
    }
    const bytes file = ReadFile(path);
    const bytes z = IdatStream(file);
    const auto one_thread = [&] {
      LoadOnce(path, VXPNG_LOAD_DECODER_FAST | VXPNG_LOAD_PIPELINE_SET, UINT64_MAX);
    };
    if (stages_only) {
      const Stages t = TimeStages(reps, png, z);
      const double single = Time(reps, one_thread);
      const double fast = Time(reps, [&] { LoadOnce(path, VXPNG_LOAD_DECODER_FAST); });
      std::printf("stages %s %.4f %.4f %.4f %.4f %.4f %.4f\n", path.c_str(), t.isal, t.zlib,
                  t.defilter, t.faults, single, fast);
      free_png_file(&png);
      continue;
    }

    std::printf("%s: %ux%u, %u-bit, file %.2f MiB, map %.2f MiB\n", path.c_str(), png.width,
                png.height, png.bit_depth, file.size() / 1048576.0, png.map_size / 1048576.0);
    // Alternate the variants so that drift affects each alike.
    std::vector<double> fast, single, spng_path, spng_only;
    for (int r = 0; r < reps; ++r) {
      fast.push_back(Time(1, [&] { LoadOnce(path, VXPNG_LOAD_DECODER_FAST); }));
      spng_only.push_back(Time(1, [&] { LibspngDecode(path); }));
      single.push_back(Time(1, one_thread));
      spng_path.push_back(Time(1, [&] { LoadOnce(path, VXPNG_LOAD_DECODER_LIBSPNG); }));
    }
    const double base = Median(spng_only);
    auto line = [&](const char* what, double ms) {
      std::printf("  %-46s %8.2f ms  %5.2fx of libspng decode-only\n", what, ms, ms / base);
    };
    line("load_png_file, fast path", Median(fast));
    line("load_png_file, fast path on one thread", Median(single));
    line("load_png_file, libspng path", Median(spng_path));
    line("libspng decode-only (spng_set_png_file)", base);
    const Stages t = TimeStages(reps, png, z);
    line("stage: ISA-L inflate alone (the limit)", t.isal);
    line("stage: zlib inflate alone", t.zlib);
    line("stage: de-filter alone (map pages already touched)", t.defilter);
    line("stage: allocate and first-touch the map (page faults)", t.faults);
    if (i == 2)
      first = png;
    else
      free_png_file(&png);
  }
  if (stages_only) return 0;

  std::printf("write %ux%u %u-bit (first file's samples), against libspng's default encode:\n",
              first.width, first.height, first.bit_depth);
  bytes spng_out, out;
  if (!LibspngEncode(first, &spng_out)) return 1;
  std::vector<double> spng_ms;
  std::vector<std::vector<double>> level_ms(4);
  for (int r = 0; r < reps; ++r) {
    spng_ms.push_back(Time(1, [&] { LibspngEncode(first, &spng_out); }));
    for (int level = 0; level <= 3; ++level)
      level_ms[level].push_back(Time(1, [&] { VxpngEncode(first, level, &out); }));
  }
  const double spng_t = Median(spng_ms);
  std::printf("  %-34s %8.2f ms  %8.2f MiB\n", "libspng default encode", spng_t,
              spng_out.size() / 1048576.0);
  for (int level = 0; level <= 3; ++level) {
    if (!VxpngEncode(first, level, &out)) return 1;
    const double t = Median(level_ms[level]);
    std::printf(
        "  vxpng_write_png_level %d%-12s %8.2f ms  %8.2f MiB  %5.1fx faster, size %.3f of "
        "libspng's\n",
        level, level == VXPNG_LEVEL_DEFAULT ? " (default)" : "", t, out.size() / 1048576.0,
        spng_t / t, double(out.size()) / double(spng_out.size()));
  }
  free_png_file(&first);
  return 0;
}
