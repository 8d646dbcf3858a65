// Runs a built executable as a user would: a process with arguments and a
// working directory; its stdout and stderr bytes and its exit status.
#ifndef VXPNG_TEST_RUN_TOOL_H
#define VXPNG_TEST_RUN_TOOL_H

#include <string>
#include <vector>

struct ToolRun {
  std::string out;
  std::string err;
  int exit_status = -1;  // 0-255 when the process exited
  int signal = 0;        // the signal that ended it, if any
};

// In a forked child: replaces the process with `program` and `args`, after
// changing to `cwd` when it is not empty; exits 127 when that fails.
[[noreturn]] void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd);

// The words a shell line puts before a built program's path to run it: the
// emulator's command line in a cross build, nothing otherwise.
std::string ShellRunPrefix();

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd = "");

// As RunProgram, with the child's standard output on `stdout_fd` (which
// stays the caller's) instead of a pipe; `out` then stays empty.
ToolRun RunProgramWithStdout(const std::string& program, const std::vector<std::string>& args,
                             int stdout_fd, const std::string& cwd = "");

// Runs the vxpng executable under test.
ToolRun RunVxpng(const std::vector<std::string>& args, const std::string& cwd = "");

// Runs the vxpng-annotate executable under test.
ToolRun RunAnnotate(const std::vector<std::string>& args, const std::string& cwd = "");

#endif  // VXPNG_TEST_RUN_TOOL_H
