// The tool's whole run (VxPngConsole Init, then Parser, which writes the
// outputs) on arbitrary bytes stored as a file in a scratch directory.
//
// Properties checked beside the sanitizers' own: the run ends with one of
// the console's documented results, the input file keeps its bytes, and
// nothing but the two outputs is created next to it.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "console/vxpng_console.h"
#include "crc_fixing_mutator.h"
#include "fuzz_check.h"

namespace {

std::string g_dir;

std::string Path(const char* name) { return g_dir + "/" + name; }

std::set<std::string> DirNames() {
  std::set<std::string> names;
  DIR* dir = opendir(g_dir.c_str());
  FUZZ_CHECK(dir != nullptr);
  while (dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.insert(entry->d_name);
  closedir(dir);
  return names;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void RemoveScratch() {
  for (const std::string& name : DirNames()) unlink(Path(name.c_str()).c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system when there is one: files are rewritten per input.
  std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  dir += "/vxpng-fuzz-console-XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  g_dir = dir;
  std::atexit(RemoveScratch);
  // The console prints the document and its verdicts on stdout; libFuzzer
  // reports on stderr.
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) std::abort();
  close(null_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string input = Path("in.png");
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }

  int result;
  {
    VxPngConsole console;
    result = console.Init(input);
    if (result == 0) result = console.Parser();
  }
  std::fflush(stdout);

  FUZZ_CHECK(result == 0 || result == kNotAnnotated || result == kLoadFailed);
  FUZZ_CHECK(ReadAll(input) == bytes);
  std::set<std::string> names = DirNames();
  if (result == 0) {
    FUZZ_CHECK(names == (std::set<std::string>{"in.json", "in.png", "in.raw"}));
  } else {
    FUZZ_CHECK(names == std::set<std::string>{"in.png"});
  }
  unlink(Path("in.json").c_str());
  unlink(Path("in.raw").c_str());
  return 0;
}
