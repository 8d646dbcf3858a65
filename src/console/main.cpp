// vxpng: prints the metadata records of an annotated PNG as JSON and writes
// them, with the decoded reference map, beside the input.
#include <json/value.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "console/exit_statuses.h"
#include "console/vxpng_console.h"
#include "console_output.h"
#include "os/process.h"

namespace {

int Run(const char* path) {
  VxPngConsole console;
  int result = console.Init(path);
  if (result == 0) result = console.Parser();
  if (result != 0)
    std::printf("Access error: %d, %d\n", result, result);
  else
    std::printf("************************* VXPNG Parsing completed **********************\n");
  return result;
}

int OutOfMemory() {
  // The console and everything it held are released by now.
  std::printf("Out of memory...\n");
  std::printf("Access error: %d, %d\n", kOutOfMemory, kOutOfMemory);
  return kOutOfMemory;
}

// The run is done only when all it printed has reached standard output (a
// full disk or a closed pipe behind it loses the document). That failure
// can only be told on standard error.
int Finish(int result) {
  if (vxtools::FlushStandardOutput()) return result;
  std::fprintf(stderr, "vxpng: cannot write standard output: %s\n",
               std::strerror(vxtools::StandardOutputError()));
  return result != 0 ? result : kOutputFailed;
}

}  // namespace

int Main(int argc, char** argv) {
  const vxtools::ToolStart start(argc, argv);
  argv = start.argv();
  if (argc < 2) {
    std::printf("Please input the vxpng file!\n");
    return Finish(kNoInputPath);
  }
  try {
    return Finish(Run(argv[1]));
  } catch (const std::bad_alloc&) {
    return Finish(OutOfMemory());
  } catch (const Json::RuntimeError&) {
    // JsonCpp reports a failed allocation of a string's storage this way.
    return Finish(OutOfMemory());
  }
}

// The result codes are negative; the exit status is their low byte, as
// POSIX makes it (Windows would pass all 32 bits on).
int main(int argc, char** argv) { return vxtools::ExitStatusOf(Main(argc, argv)); }
