// POSIX surroundings of the process (calls macOS has too).
#include <signal.h>
#include <unistd.h>

#include "os/process.h"

namespace vxtools {

Arguments::Arguments(int, char** argv) : argv_(argv) {}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void BinaryStandardStreams() {}

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace vxtools
