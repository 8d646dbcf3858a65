// vxpng-scan: reads the records of many annotated PNGs in one process and
// writes one table across them (JSON lines or CSV) to standard output.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <json/value.h>

#include "cli/command_line.h"
#include "os/files.h"
#include "os/process.h"
#include "scan/input_walk.h"
#include "scan/scan_pool.h"
#include "scan/scan_writers.h"
#include "vxpng.h"

namespace {

constexpr char kProgram[] = "vxpng-scan";
constexpr int kAllAnnotated = 0;
constexpr int kSomeFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kCannotFinish = 3;

const char kUsage[] =
    "Usage: vxpng-scan [OPTIONS] PATH...\n"
    "Reads the metadata records of annotated PNGs and writes one entry per file\n"
    "to standard output, in input order. Directories are walked recursively in\n"
    "sorted order, taking files named *.png.\n"
    "\n"
    "  --format jsonl|csv  output form (default jsonl: one JSON object per line)\n"
    "  --csv-safe          CSV for spreadsheets: a text cell starting with = + - @\n"
    "                      TAB or CR gets a leading ' (implies --format csv)\n"
    "  --from FILE         also read paths from FILE, one per line ('-': standard input)\n"
    "  --verify            also decode every picture, so damaged image data is an error\n"
    "  -j, --jobs N        worker threads (default: the number of cores)\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the library version and exit\n"
    "\n"
    "Exit status: 0 when every file is annotated and read, 1 when any file is not\n"
    "annotated or failed, 2 for bad usage, 3 when the scan cannot finish\n"
    "(standard output cannot be written, out of memory).\n";

int BadUsage(const std::string& message) {
  return vxtools::ReportUsage(kProgram, message, kBadUsage);
}

// Standard output failed for another reason than a reader that went away.
[[noreturn]] void OutputFailed(int error) {
  std::fprintf(stderr, "vxpng-scan: cannot write standard output: %s\n", std::strerror(error));
  std::fflush(stderr);
  std::_Exit(kCannotFinish);
}

// Writes to standard output. Returns false when the reader has gone (EPIPE):
// the scan then stops quietly, as a filter does under `head`.
bool Emit(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return true;
  if (errno == EPIPE) return false;
  OutputFailed(errno);
}

bool FlushOutput() {
  if (std::fflush(stdout) == 0) return true;
  if (errno == EPIPE) return false;
  OutputFailed(errno);
}

struct Options {
  bool csv = false;
  bool csv_safe = false;
  bool jsonl_asked = false;  // --format jsonl given
  bool verify = false;
  unsigned jobs = 0;
  std::string from;
  std::vector<std::string> paths;
};

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options* options) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      options->paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      if (Emit(kUsage)) FlushOutput();
      return 0;
    }
    if (arg == "--version") {
      if (Emit(vxtools::VersionLine(kProgram))) FlushOutput();
      return 0;
    }
    if (arg == "--verify") {
      options->verify = true;
      continue;
    }
    if (arg == "--csv-safe") {
      options->csv_safe = true;
      continue;
    }
    // Options with a value: "--opt VALUE", "--opt=VALUE", "-jN".
    vxtools::OptionValue option = vxtools::SplitOption(arg);
    const std::string& name = option.name;
    const std::string& value = option.value;
    if (name != "--format" && name != "--from" && name != "-j" && name != "--jobs")
      return BadUsage("unknown option '" + arg + "'");
    if (!vxtools::TakeValue(argc, argv, &i, &option))
      return BadUsage("option '" + name + "' needs a value");
    if (name == "--format") {
      if (value == "csv") {
        options->csv = true;
        options->jsonl_asked = false;
      } else if (value == "jsonl") {
        options->csv = false;
        options->jsonl_asked = true;
      } else {
        return BadUsage("unknown format '" + value + "' (jsonl or csv)");
      }
    } else if (name == "--from") {
      if (!options->from.empty()) return BadUsage("--from given twice");
      if (value.empty()) return BadUsage("--from needs a file name");
      options->from = value;
    } else {
      if (!vxtools::ParseJobs(value, &options->jobs))
        return BadUsage("-j needs a number of threads from 1 to 1024, not '" + value + "'");
    }
  }
  if (options->csv_safe) {
    if (options->jsonl_asked) return BadUsage("--csv-safe is a form of CSV, not of --format jsonl");
    options->csv = true;
  }
  if (options->paths.empty() && options->from.empty()) return BadUsage("no PATH given");
  return -1;
}

// The live progress line on a terminal.
class Progress {
 public:
  explicit Progress(const vxtools::ScanCounts& counts)
      : counts_(counts), on_(vxtools::IsTerminal(stderr)), start_(Clock::now()), last_(start_) {}

  void Update(size_t done, size_t failed, bool final) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    if (!final && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? done / seconds : 0.0;
    const size_t found = counts_.found;
    if (final) {
      std::fprintf(stderr,
                   "\r\033[K%zu files in %.1f s (%.0f files/s), %zu not annotated or failed\n",
                   done, seconds, rate, failed);
    } else {
      std::fprintf(stderr, "\r\033[K%zu of %zu%s files, %.0f files/s, %zu not annotated or failed",
                   done, found, counts_.walk_done ? "" : "+", rate, failed);
    }
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  const vxtools::ScanCounts& counts_;
  const bool on_;
  const Clock::time_point start_;
  Clock::time_point last_;
};

int Run(const Options& options) {
  FILE* from = nullptr;
  if (!options.from.empty()) {
    from = options.from == "-" ? stdin : vxtools::OpenFile(options.from, "r");
    if (!from) {
      std::fprintf(stderr, "vxpng-scan: cannot open --from file %s: %s\n", options.from.c_str(),
                   std::strerror(errno));
      return kBadUsage;
    }
  }
  vxtools::InputWalk walk(options.paths, from);
  vxtools::ScanOptions scan;
  scan.jobs = options.jobs ? options.jobs : vxtools::DefaultJobs();
  scan.verify = options.verify;
  const bool csv = options.csv;
  const bool safe = options.csv_safe;
  scan.prepare = [csv, safe](vxtools::ScanEntry& entry) {
    entry.text = csv ? vxtools::CsvRow(entry, safe) : vxtools::JsonLine(entry);
    entry.records = {};  // only the text waits in the window
  };

  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  // A reader that goes away stops the scan; the status is that of the
  // entries written until then.
  vxtools::ScanCounts counts;
  Progress progress(counts);
  size_t done = 0, failed = 0;
  if (!options.csv || Emit(vxtools::CsvHeader())) {
    const bool read_on = vxtools::RunScan(
        walk, scan,
        [&](vxtools::ScanEntry& entry) {
          if (!Emit(entry.text)) return false;
          ++done;
          if (entry.status != vxtools::ScanStatus::kOk) ++failed;
          progress.Update(done, failed, false);
          return true;
        },
        &counts);
    if (read_on && FlushOutput()) progress.Update(done, failed, true);
  }

  int status = failed ? kSomeFailed : kAllAnnotated;
  if (!walk.from_error().empty()) {
    std::fprintf(stderr, "vxpng-scan: cannot read --from file %s: %s\n", options.from.c_str(),
                 walk.from_error().c_str());
    status = kBadUsage;
  }
  if (from && from != stdin) std::fclose(from);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away shows as EPIPE on a write, so the scan can stop
  // quietly with its usual status rather than die by SIGPIPE.
  const vxtools::ToolStart start(argc, argv);
  argv = start.argv();
  // Out of memory anywhere, or threads that cannot start, end the scan:
  // each is rethrown here whichever thread it happened in.
  const char* failure = nullptr;
  const char* detail = "";
  try {
    Options options;
    const int parsed = ParseArguments(argc, argv, &options);
    if (parsed >= 0) return parsed;
    return Run(options);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const Json::RuntimeError&) {
    failure = "out of memory";  // JsonCpp's report of a failed allocation
  } catch (const std::system_error& error) {
    failure = "cannot start the scan's threads: ";
    detail = std::strerror(error.code().value());
  }
  std::fprintf(stderr, "vxpng-scan: %s%s\n", failure, detail);
  return kCannotFinish;
}
