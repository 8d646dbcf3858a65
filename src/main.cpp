// vxpng: prints the metadata records of an annotated PNG as JSON and writes
// them, with the decoded reference map, beside the input.
#include <cstdio>
#include <new>

#include "vxpng_console.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("Please input the vxpng file!\n");
    return kNoInputPath;
  }
  try {
    return Run(argv[1]);
  } catch (const std::bad_alloc&) {
    // The console and everything it held are released by now.
    std::printf("Out of memory...\n");
    std::printf("Access error: %d, %d\n", kOutOfMemory, kOutOfMemory);
    return kOutOfMemory;
  }
}
