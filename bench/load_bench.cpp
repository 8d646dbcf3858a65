// Times load_png_file + free_png_file against a plain libspng decode of the
// same file, and measures the peak memory of each.
//
//   vxpng_load_bench [annotated.png] [repetitions]
//
// Without a file it writes a 4096x4096 16-bit grey annotated PNG whose
// content compresses like a depth capture: a smooth surface, sparse
// outliers and holes, and noise in the low bits. Each run of a variant
// happens in a fresh child process, so its peak RSS (ru_maxrss from wait4)
// is its own; the variants alternate so that drift affects both alike.
#include <spng.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vxpng.h"

namespace {

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool make_capture(const std::string &path) {
  const uint32_t w = 4096, h = 4096;
  std::vector<unsigned char> map(size_t(w) * h * 2);
  uint32_t rng = 12345;
  auto next = [&rng] {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
  };
  for (uint32_t y = 0; y < h; y++) {
    for (uint32_t x = 0; x < w; x++) {
      // A tilted, gently curved surface between roughly 0.8 and 3 m.
      double depth = 800 + 0.3 * x + 0.2 * y + 150 * std::sin(x / 300.0) * std::cos(y / 420.0);
      uint32_t v = uint32_t(depth) + (next() & 0x7);  // sensor noise in the low bits
      const uint32_t r = next();
      if ((r & 0xff) == 0)
        v = 0;  // holes: no return
      else if ((r & 0x3ff) == 1)
        v = 200 + (r >> 20);  // sparse outliers
      v = std::min<uint32_t>(v, 65535);
      const size_t i = (size_t(y) * w + x) * 2;
      map[i] = uint8_t(v);
      map[i + 1] = uint8_t(v >> 8);
    }
  }
  std::vector<unsigned char> device(180, 0x5a), data(16, 0x11);
  const vxpng_record records[] = {{0, 180, device.data()}, {6, 16, data.data()}};
  vxpng_picture pic{};
  pic.width = w;
  pic.height = h;
  pic.bit_depth = 16;
  pic.color_type = 0;
  pic.map = map.data();
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const int rc = vxpng_write_png(out, &pic, records, 2);
  std::fclose(out);
  if (rc) std::fprintf(stderr, "write failed: %s\n", vxpng_strerror(rc));
  return rc == 0;
}

// Variant a: the library's load. Returns the map size, 0 on failure.
uint64_t run_load(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return 0;
  png_file png{};
  const int rc = load_png_file(f, &png);
  const uint64_t size = rc ? 0 : png.map_size;
  free_png_file(&png);
  std::fclose(f);
  return size;
}

// Variant b: libspng alone, decode only, same output format.
uint64_t run_baseline(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) return 0;
  spng_ctx *ctx = spng_ctx_new(0);
  size_t len = 0;
  uint64_t size = 0;
  if (spng_set_png_file(ctx, f) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_PNG, &len) == 0) {
    void *buf = std::malloc(len);
    if (buf && spng_decode_image(ctx, buf, len, SPNG_FMT_PNG, 0) == 0) size = len;
    std::free(buf);
  }
  spng_ctx_free(ctx);
  std::fclose(f);
  return size;
}

struct sample {
  double ms;
  long peak_kib;
  uint64_t map_size;
};

// Runs one variant in a child; 0 = idle child (fork cost and base RSS).
bool run_child(int variant, const char *path, sample *out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    const double t0 = now_ms();
    uint64_t size = variant == 1 ? run_load(path) : variant == 2 ? run_baseline(path) : 1;
    const double ms = now_ms() - t0;
    const double msg[2] = {ms, double(size)};
    const bool ok = write(fds[1], msg, sizeof msg) == ssize_t(sizeof msg);
    _exit(ok && size ? 0 : 1);
  }
  close(fds[1]);
  double msg[2] = {0, 0};
  const bool got = read(fds[0], msg, sizeof msg) == ssize_t(sizeof msg);
  close(fds[0]);
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) || !got)
    return false;
  *out = {msg[0], ru.ru_maxrss, uint64_t(msg[1])};
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string path;
  bool generated = false;
  if (argc > 1 && std::strcmp(argv[1], "-") != 0) {
    path = argv[1];
  } else {
    char tmpl[] = "/tmp/vxpng_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return 1;
    close(fd);
    path = tmpl;
    generated = true;
    std::printf("writing a 4096x4096 16-bit capture to %s\n", path.c_str());
    if (!make_capture(path)) return 1;
  }
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 1;
  sample idle{};
  if (!run_child(0, path.c_str(), &idle)) return 1;

  std::vector<double> load_ms, base_ms;
  long load_peak = 0, base_peak = 0;
  uint64_t map_size = 0;
  for (int i = 0; i < reps; i++) {
    sample a{}, b{};
    if (!run_child(1, path.c_str(), &a) || !run_child(2, path.c_str(), &b)) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    load_ms.push_back(a.ms);
    base_ms.push_back(b.ms);
    load_peak = std::max(load_peak, a.peak_kib);
    base_peak = std::max(base_peak, b.peak_kib);
    map_size = a.map_size;
  }

  std::printf("runs (ms), load / baseline:");
  for (int i = 0; i < reps; i++) std::printf(" %.0f/%.0f", load_ms[size_t(i)], base_ms[size_t(i)]);
  std::printf("\n");
  const double mib = 1024.0 * 1024.0;
  const double la = median(load_ms), lb = median(base_ms);
  const double budget = double(st.st_size) + double(map_size) + 8 * mib;
  std::printf("file %.2f MiB, map %.2f MiB, %d repetitions\n", st.st_size / mib, map_size / mib,
              reps);
  const double ma = *std::min_element(load_ms.begin(), load_ms.end());
  const double mb = *std::min_element(base_ms.begin(), base_ms.end());
  std::printf("load_png_file+free : median %8.2f ms, min %8.2f ms, peak RSS %8.2f MiB\n", la, ma,
              load_peak / 1024.0);
  std::printf("libspng decode only: median %8.2f ms, min %8.2f ms, peak RSS %8.2f MiB\n", lb, mb,
              base_peak / 1024.0);
  std::printf("idle child         :                                  peak RSS %8.2f MiB\n",
              idle.peak_kib / 1024.0);
  std::printf("time ratio load/baseline: median %.3f, min %.3f\n", la / lb, ma / mb);
  std::printf("load peak RSS %.2f MiB vs budget file+map+8 MiB = %.2f MiB: %s\n",
              load_peak / 1024.0, budget / mib, load_peak * 1024.0 <= budget ? "within" : "OVER");
  if (generated) unlink(path.c_str());
  return 0;
}
