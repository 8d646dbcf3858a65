// vxpng-diff: what differs between two annotated PNGs, record member by
// record member and (when asked) sample by sample, or between each file of
// a set and one reference. Exit status as diff(1): 0 equal, 1 different,
// 2 trouble.
#include <json/value.h>
#include <json/writer.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "diff/file_diff.h"
#include "os/files.h"
#include "os/process.h"
#include "records/document_text.h"
#include "scan/input_walk.h"

namespace {

constexpr char kProgram[] = "vxpng-diff";
constexpr int kEqual = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

const char kUsage[] =
    "Usage: vxpng-diff [OPTIONS] A.png B.png\n"
    "       vxpng-diff [OPTIONS] --against REF.png PATH...\n"
    "Compares the records of annotated PNGs member by member: a record only one\n"
    "file holds (added, removed), and each member whose values differ, with both\n"
    "values. With --against, each file (directories are walked, taking *.png)\n"
    "is compared with REF.png.\n"
    "\n"
    "  --pictures       also compare the pictures: same samples, or how many differ\n"
    "                   and by how much\n"
    "  --tolerance X    reals within X of each other are equal (default 0)\n"
    "  --format F       text (default) or json (one object per comparison and line)\n"
    "  --against REF    compare every PATH with REF.png\n"
    "  -h, --help       print this help and exit\n"
    "      --version    print the library version and exit\n"
    "\n"
    "Exit status: 0 when equal, 1 when any differ, 2 for trouble (bad usage, a\n"
    "file that cannot be read or is not a PNG).\n";

// The defaults stand for options not given. An empty `against` selects the comparison of exactly
// two paths, which is why ParseArguments refuses an empty name for it.
struct Options {
  bool pictures = false;
  bool json = false;
  double tolerance = 0;
  std::string against;
  std::vector<std::string> paths;
};

int Trouble(const std::string& message) {
  return vxtools::ReportError(kProgram, message, kTrouble);
}

int Usage(const std::string& message) { return vxtools::ReportUsage(kProgram, message, kTrouble); }

// What --help and --version print.
int Print(const std::string& text) {
  return vxtools::PrintOut(text) ? kEqual : Trouble("cannot write standard output");
}

// Success means only that the stream took the bytes. They may still sit in its buffer, so callers
// also check fflush before they report a result.
bool Emit(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options* options) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Arguments shorter than two characters are paths, so a lone "-" is one too. After "--"
    // everything is a path, which lets a file name begin with a dash.
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      options->paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // Help and version end the parse at once: later arguments are not looked at, while a bad
    // option before them is reported first.
    if (arg == "-h" || arg == "--help") return Print(kUsage);
    if (arg == "--version") return Print(vxtools::VersionLine(kProgram));
    if (arg == "--pictures") {
      options->pictures = true;
      continue;
    }
    vxtools::OptionValue option = vxtools::SplitOption(arg);
    const std::string& name = option.name;
    const std::string& value = option.value;
    // The name is tested before a value is asked for, so a mistyped option is reported as unknown
    // and not as lacking a value.
    if (name != "--tolerance" && name != "--format" && name != "--against")
      return Usage("unknown option '" + arg + "'");
    // The index goes in by address, so that a value taken from the next argument is not parsed
    // again as a path or an option.
    if (!vxtools::TakeValue(argc, argv, &i, &option))
      return Usage("option '" + name + "' needs a value");
    if (name == "--format") {
      if (value != "text" && value != "json")
        return Usage("unknown format '" + value + "' (text or json)");
      options->json = value == "json";
    } else if (name == "--against") {
      if (value.empty()) return Usage("--against needs a file name");
      options->against = value;
    } else {
      char* end = nullptr;
      errno = 0;
      const double x = std::strtod(value.c_str(), &end);
      // Each test catches something strtod lets through: an empty value stops at its own end,
      // "0.5x" leaves a tail, "1e999" sets errno, and "inf" parses without an error. Writing !(x
      // >= 0) instead of x < 0 also rejects NaN, for which both comparisons are false.
      if (value.empty() || *end != '\0' || errno != 0 || !(x >= 0) || !std::isfinite(x))
        return Usage("--tolerance needs a number of at least 0, not '" + value + "'");
      options->tolerance = x;
    }
  }
  if (options->against.empty() && options->paths.size() != 2)
    return Usage("expected A.png B.png, got " + std::to_string(options->paths.size()) +
                 (options->paths.size() == 1 ? " argument" : " arguments"));
  if (!options->against.empty() && options->paths.empty())
    return Usage("--against needs the PATHs to compare with it");
  return -1;
}

std::string JsonLine(const Json::Value& value) {
  return Json::writeString(vxtools::OneLineWriterSettings(), value) + "\n";
}

// Loads both files before comparing, so trouble with either one leaves standard output empty. The
// paths keep their order: the first is A, the second B.
int ComparePair(const Options& options) {
  vxtools::DiffImage a, b;
  std::string error;
  if (!a.Load(options.paths[0], options.pictures, &error)) return Trouble(error);
  if (!b.Load(options.paths[1], options.pictures, &error)) return Trouble(error);
  const vxtools::FileDiff diff = vxtools::DiffImages(a, b, options.tolerance, options.pictures);
  const std::string text =
      options.json ? JsonLine(vxtools::FileDiffJson(diff, options.paths[0], options.paths[1]))
                   : vxtools::FileDiffText(diff);
  // The flush brings out write errors, such as a full disk, that buffering had hidden. Without it
  // the exit status could claim a result that nobody received.
  if (!Emit(text) || std::fflush(stdout) != 0)
    return Trouble(std::string("cannot write standard output: ") + std::strerror(errno));
  return diff.equal() ? kEqual : kDifferent;
}

// Loads the reference once and compares every file of the walk with it. The reference is A, so
// "added" means that the file holds a record the reference lacks. A file that cannot be compared
// is counted and passed over; only a bad reference or a failed write ends the run early.
int CompareAgainst(const Options& options) {
  vxtools::DiffImage ref;
  std::string error;
  if (!ref.Load(options.against, options.pictures, &error)) return Trouble(error);
  vxtools::InputWalk walk(options.paths, nullptr);
  vxtools::WalkItem item;
  size_t files = 0, differing = 0, failed = 0;
  while (walk.Next(&item)) {
    ++files;
    vxtools::DiffImage file;
    if (!item.error.empty()) error = item.path + ": " + item.error;
    // The walk's own error is tested first, so Load is not tried on such an item and cannot
    // replace the message set above.
    if (!item.error.empty() || !file.Load(item.path, options.pictures, &error)) {
      ++failed;
      // Lines already produced go out before the error message, which keeps the two streams in
      // order when they share a terminal.
      std::fflush(stdout);
      Trouble(error);
      continue;
    }
    const vxtools::FileDiff diff =
        vxtools::DiffImages(ref, file, options.tolerance, options.pictures);
    if (!diff.equal()) ++differing;
    std::string text;
    if (options.json) {
      text = JsonLine(vxtools::FileDiffJson(diff, options.against, item.path));
    } else {
      std::string lines = vxtools::FileDiffText(diff);
      // Puts the path before each line, since one file can yield several. FileDiffText ends every
      // line with a newline, so find succeeds each time: for "ab\ncd\n" the ends are 2 and 5, and
      // start goes 0, 3, 6 and stops at the size.
      for (size_t start = 0; start < lines.size();) {
        const size_t end = lines.find('\n', start);
        text += item.path + ": " + lines.substr(start, end - start) + "\n";
        start = end + 1;
      }
    }
    if (!Emit(text))
      return Trouble(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  // JSON output gets no summary, so that each of its lines stays a complete object.
  if (!options.json) {
    char summary[160];
    std::snprintf(summary, sizeof summary, "%zu of %zu files differ from %s", differing, files, "");
    // The reference's name is joined as a string, outside the fixed buffer, so a long path is not
    // cut off.
    if (!Emit(std::string(summary) + vxtools::OneLine(options.against) +
              (failed ? ", " + std::to_string(failed) + " could not be compared" : "") + "\n"))
      return Trouble(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  if (std::fflush(stdout) != 0)
    return Trouble(std::string("cannot write standard output: ") + std::strerror(errno));
  // Failures outrank differences: with three files, one differing and one unreadable, the status
  // is 2, not 1.
  if (failed) return kTrouble;
  return differing ? kDifferent : kEqual;
}

}  // namespace

int main(int argc, char** argv) {
  // Declared outside the try block, so that it lives until main returns; argv is replaced by the
  // one it supplies.
  const vxtools::ToolStart start(argc, argv);
  argv = start.argv();
  try {
    Options options;
    const int parsed = ParseArguments(argc, argv, &options);
    // Exit statuses are 0 or more, so the -1 for "go on" cannot be confused with one.
    if (parsed >= 0) return parsed;
    return options.against.empty() ? ComparePair(options) : CompareAgainst(options);
  } catch (const std::bad_alloc&) {
  } catch (const Json::RuntimeError&) {
  }
  // Both empty handlers fall through to here. The message is a plain literal, so reporting it
  // builds no string when memory has run out.
  std::fputs("vxpng-diff: out of memory\n", stderr);
  return kTrouble;
}
