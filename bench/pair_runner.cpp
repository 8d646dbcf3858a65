// vxpng_bench_pairs: times vxpng against the decode-only program, in pairs.
//
//   vxpng_bench_pairs [--rewrite] [--baseline-env VAR=VALUE] PAIRS VXPNG DECODE_ONLY NAME=PATH...
//
// PATH is one PNG, or a directory whose *.png files make one batch. A run
// starts one process per file, one after the other, and is timed as a
// whole; peak memory is the largest ru_maxrss of its processes. Each pair
// runs both programs back to back, the order alternating from pair to pair,
// and the ratio reported is the median of the per-pair ratios, so that
// load from other work on the machine affects both sides alike. vxpng
// prints to /dev/null and writes NAME.json and NAME.raw beside the input;
// the decode-only program writes NAME.decoded. Before each timed run the
// outputs of the earlier runs are deleted (untimed), so that every run
// creates its files as a first run on a new capture does; with --rewrite
// they are left in place and each run replaces them. With --baseline-env
// the baseline is a run of the tool itself (DECODE_ONLY names it) with VAR
// set to VALUE in its environment: VXPNG_DECODER=libspng compares the
// tool's two decode paths.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace {

struct Run {
  double ms = 0;
  long peak_kib = 0;
};

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string Stem(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

// The baseline's environment when --baseline-env is given.
std::vector<char*> g_baseline_env;

// Runs argv with standard output on /dev/null; false when it fails.
bool Spawn(const std::vector<std::string>& args, long* peak_kib, bool baseline_env = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  char** env = baseline_env && !g_baseline_env.empty() ? g_baseline_env.data() : environ;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  *peak_kib = std::max(*peak_kib, long(ru.ru_maxrss));
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DeleteOutputs(bool tool, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    if (tool) {
      unlink((Stem(f) + ".json").c_str());
      unlink((Stem(f) + ".raw").c_str());
    } else {
      unlink((Stem(f) + ".decoded").c_str());
    }
  }
}

bool RunAll(bool tool, const std::string& program, const std::vector<std::string>& files, Run* run,
            bool rewrite = true) {
  // With --baseline-env both sides are the tool; the baseline differs by
  // its environment.
  const bool baseline = !tool;
  if (!g_baseline_env.empty()) tool = true;
  if (!rewrite) DeleteOutputs(tool, files);
  *run = Run{};
  const double t0 = NowMs();
  for (const std::string& f : files) {
    const std::vector<std::string> args =
        tool ? std::vector<std::string>{program, f}
             : std::vector<std::string>{program, f, Stem(f) + ".decoded"};
    if (!Spawn(args, &run->peak_kib, baseline)) {
      std::fprintf(stderr, "%s %s failed\n", program.c_str(), f.c_str());
      return false;
    }
  }
  run->ms = NowMs() - t0;
  return true;
}

std::vector<std::string> FilesOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  if (!S_ISDIR(st.st_mode)) return {path};
  std::vector<std::string> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        files.push_back(path + "/" + name);
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool SameBytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  while (same) {
    const int ca = std::fgetc(fa), cb = std::fgetc(fb);
    if (ca != cb) same = false;
    if (ca == EOF) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(std::lround(q * double(v.size() - 1)))];
}

}  // namespace

int main(int argc, char** argv) {
  const bool rewrite = argc > 1 && std::strcmp(argv[1], "--rewrite") == 0;
  if (rewrite) {
    argv++;
    argc--;
  }
  std::string baseline_setting;
  if (argc > 2 && std::strcmp(argv[1], "--baseline-env") == 0) {
    baseline_setting = argv[2];
    const std::string var = baseline_setting.substr(0, baseline_setting.find('=') + 1);
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, var.c_str(), var.size()) != 0) g_baseline_env.push_back(*e);
    g_baseline_env.push_back(const_cast<char*>(baseline_setting.c_str()));
    g_baseline_env.push_back(nullptr);
    argv += 2;
    argc -= 2;
  }
  if (argc < 5) {
    std::fprintf(
        stderr,
        "usage: vxpng_bench_pairs [--rewrite] [--baseline-env VAR=VALUE] PAIRS VXPNG DECODE_ONLY "
        "NAME=PATH...\n");
    return 2;
  }
  const int pairs = std::max(1, std::atoi(argv[1]));
  const std::string tool = argv[2], base = argv[3];
  const double mib = 1024.0 * 1024.0;

  std::printf("%-22s %5s %11s %11s %6s %11s %11s %11s %11s\n", "workload", "files", "vxpng ms",
              "decode ms", "ratio", "ratio q1-q3", "vxpng MiB", "decode MiB", "budget MiB");
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq), path = arg.substr(eq + 1);
    const std::vector<std::string> files = FilesOf(path);
    if (eq == std::string::npos || files.empty()) {
      std::fprintf(stderr, "no PNG files at %s\n", path.c_str());
      return 1;
    }
    // One unmeasured run of each fills the page cache and the output
    // files; both must then hold the same samples.
    Run a, b;
    if (!RunAll(true, tool, files, &a) || !RunAll(false, base, files, &b)) return 1;
    for (const std::string& f : files) {
      if (g_baseline_env.empty() && !SameBytes(Stem(f) + ".raw", Stem(f) + ".decoded")) {
        std::fprintf(stderr, "%s: the two programs decoded different samples\n", f.c_str());
        return 1;
      }
    }

    std::vector<double> tool_ms, base_ms, ratios;
    long tool_peak = 0, base_peak = 0;
    for (int p = 0; p < pairs; ++p) {
      const bool tool_first = p % 2 == 0;
      if (!RunAll(tool_first, tool_first ? tool : base, files, tool_first ? &a : &b, rewrite) ||
          !RunAll(!tool_first, tool_first ? base : tool, files, tool_first ? &b : &a, rewrite))
        return 1;
      tool_ms.push_back(a.ms);
      base_ms.push_back(b.ms);
      ratios.push_back(a.ms / b.ms);
      tool_peak = std::max(tool_peak, a.peak_kib);
      base_peak = std::max(base_peak, b.peak_kib);
    }
    char budget[32] = "-";
    if (files.size() == 1) {
      const long long map = SizeOf(Stem(files[0]) + ".raw"), file = SizeOf(files[0]);
      std::snprintf(budget, sizeof budget, "%.1f", (double(file) + double(map)) / mib + 8);
    }
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.2f-%.2f", Quantile(ratios, 0.25),
                  Quantile(ratios, 0.75));
    std::printf("%-22s %5zu %11.1f %11.1f %6.2f %11s %11.1f %11.1f %11s\n", name.c_str(),
                files.size(), Median(tool_ms), Median(base_ms), Median(ratios), spread,
                tool_peak / 1024.0, base_peak / 1024.0, budget);
    std::fflush(stdout);
  }
  return 0;
}
