// vxpng_path_bench: median load times of in-memory pictures on each decode
// path, for bench/verdict_compare.sh, which runs two builds of it side by
// side and prints their ratios.
//
//   vxpng_path_bench REPETITIONS
//
// Prints one line per case: its name and the median milliseconds of
// REPETITIONS loads. The pictures are made here, the same in every build:
// depth-like 16-bit grey surfaces, written by vxpng_write_png plain and
// Adam7 interlaced.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vxpng.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::vector<unsigned char> Capture(uint32_t w, uint32_t h, uint8_t interlace) {
  std::vector<unsigned char> map(size_t{w} * h * 2);
  uint32_t rng = 12345;
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      rng ^= rng << 13;
      rng ^= rng >> 17;
      rng ^= rng << 5;
      const double depth =
          800 + 0.3 * x + 0.2 * y + 150 * std::sin(x / 300.0) * std::cos(y / 420.0);
      uint32_t v = (rng & 0xff) == 0 ? 0 : uint32_t(depth) + (rng >> 29);
      v = std::min<uint32_t>(v, 65535);
      map[(size_t{y} * w + x) * 2] = static_cast<unsigned char>(v);
      map[(size_t{y} * w + x) * 2 + 1] = static_cast<unsigned char>(v >> 8);
    }
  }
  vxpng_picture picture{w, h, 16, 0, interlace, map.data(), nullptr, 0};
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  if (!out || vxpng_write_png(out, &picture, nullptr, 0) != VXPNG_OK) {
    std::fprintf(stderr, "vxpng_path_bench: cannot encode a %ux%u picture\n", w, h);
    std::exit(1);
  }
  std::fclose(out);
  std::vector<unsigned char> file(data, data + size);
  std::free(data);
  return file;
}

double MedianMs(const std::vector<unsigned char>& file, uint32_t flags, int reps) {
  vxpng_load_options options{flags, 0, nullptr, 0, 0};
  std::vector<double> times;
  for (int i = 0; i < reps; i++) {
    png_file png{};
    const double start = NowMs();
    const int rc = vxpng_load_memory(file.data(), file.size(), &options, &png, nullptr);
    free_png_file(&png);
    times.push_back(NowMs() - start);
    if (rc != VXPNG_OK) {
      std::fprintf(stderr, "vxpng_path_bench: load failed: %s\n", vxpng_strerror(rc));
      std::exit(1);
    }
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 15;
  if (reps < 1) {
    std::fprintf(stderr, "usage: vxpng_path_bench REPETITIONS\n");
    return 2;
  }
  const std::vector<unsigned char> plain = Capture(1280, 1024, 0);
  const std::vector<unsigned char> large = Capture(4096, 2048, 0);
  const std::vector<unsigned char> adam7 = Capture(1280, 1024, 1);
  struct Case {
    const char* name;
    const std::vector<unsigned char>* file;
    uint32_t flags;
  };
  const Case cases[] = {
      {"fast-1280x1024", &plain, VXPNG_LOAD_DECODER_FAST},
      {"fast-4096x2048", &large, VXPNG_LOAD_DECODER_FAST},
      {"libspng-1280x1024", &plain, VXPNG_LOAD_DECODER_LIBSPNG},
      {"interlaced-1280x1024", &adam7, 0},
      {"interlaced-libspng-1280x1024", &adam7, VXPNG_LOAD_DECODER_LIBSPNG},
  };
  for (const Case& c : cases) std::printf("%s %.3f\n", c.name, MedianMs(*c.file, c.flags, reps));
  return 0;
}
