// The process's surroundings: its arguments, standard streams and signals.
#ifndef VXPNG_OS_PROCESS_H
#define VXPNG_OS_PROCESS_H

#include <cstdio>
#include <string>
#include <vector>

namespace vxtools {

// The command-line arguments as UTF-8 (on Windows from the wide command
// line, whatever the code page); argv() lives as long as this object.
// Where arguments are bytes already (POSIX) it is argv itself, and nothing
// is allocated.
class Arguments {
 public:
  Arguments(int argc, char** argv);
  char** argv() const { return argv_; }

 private:
  char** argv_;
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// A write to a pipe whose reader has gone fails with EPIPE instead of
// ending the process (where the system has such a signal).
void IgnoreBrokenPipe();

// Standard input and output carry bytes as they are (no line-end
// translation where the system does that by default).
void BinaryStandardStreams();

// What each tool does first: a broken pipe fails a write with EPIPE, like
// any failed write, instead of ending the process; the standard streams
// carry bytes; and argv() gives the arguments as UTF-8 while this lives.
class ToolStart {
 public:
  ToolStart(int argc, char** argv) : arguments_(argc, argv) {
    IgnoreBrokenPipe();
    BinaryStandardStreams();
  }
  char** argv() const { return arguments_.argv(); }

 private:
  Arguments arguments_;
};

// True when the stream is a terminal.
bool IsTerminal(FILE* stream);

}  // namespace vxtools

#endif  // VXPNG_OS_PROCESS_H
