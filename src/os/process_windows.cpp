// Windows surroundings of the process: the arguments from the wide command
// line, binary standard streams; the system has no SIGPIPE (a write to a
// closed pipe fails with EPIPE, or EINVAL, already).
#include <windows.h>
// shellapi.h needs windows.h first.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include "os/process.h"
#include "wide.h"

namespace vxtools {

Arguments::Arguments(int argc, char** argv) : argv_(argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    for (int i = 0; i < count; ++i) strings_.push_back(FromWide(wide[i]));
    LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  for (std::string& s : strings_) pointers_.push_back(&s[0]);
  pointers_.push_back(nullptr);
  argv_ = pointers_.data();
}

void IgnoreBrokenPipe() {}

void BinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace vxtools
