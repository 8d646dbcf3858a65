// The I/O floor of a durable atomic in-place edit, for bench/edit_bench.sh:
// each file read whole, written to a temporary name beside it, synced and
// renamed over the original, on N threads.
//
//   vxpng_replace_floor JOBS FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Replace(const std::string& path) {
  std::string bytes;
  const int in = open(path.c_str(), O_RDONLY);
  if (in < 0) return false;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = read(in, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  close(in);
  if (n < 0) return false;
  const std::string temp = path + ".floor-tmp";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return false;
  const bool ok = write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                  fsync(out) == 0;
  close(out);
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vxpng_replace_floor JOBS FILE...\n");
    return 2;
  }
  const int jobs = std::atoi(argv[1]);
  std::vector<std::string> files(argv + 2, argv + argc);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < (jobs < 1 ? 1 : jobs); ++t)
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < files.size();)
        if (!Replace(files[i])) failed = true;
    });
  for (std::thread& t : threads) t.join();
  if (failed) std::fprintf(stderr, "vxpng_replace_floor: a file failed\n");
  return failed ? 1 : 0;
}
