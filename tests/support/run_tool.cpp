#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

namespace {

#ifdef VXPNG_TEST_EMULATOR
// The emulator's command line, a list of strings.
const char* const kEmulator[] = {VXPNG_TEST_EMULATOR};

// A cross build's programs are the ones in its build tree; the host's
// (a shell, find) run as they are.
bool BuiltHere(const std::string& program) {
  const std::string tree = VXPNG_TEST_BUILD_DIR "/";
  return program.compare(0, tree.size(), tree) == 0;
}
#endif

}  // namespace

std::string ShellRunPrefix() {
  std::string prefix;
#ifdef VXPNG_TEST_EMULATOR
  for (const char* word : kEmulator) prefix += "'" + std::string(word) + "' ";
#endif
  return prefix;
}

void ExecProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  std::vector<char*> argv;
#ifdef VXPNG_TEST_EMULATOR
  // A cross build's tests run under a user-mode emulator, which must run
  // the built tools too: the host cannot execute them directly.
  if (BuiltHere(program)) {
    for (const char* word : kEmulator) argv.push_back(const_cast<char*>(word));
  }
#endif
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd) {
  return RunProgramWithStdout(program, args, -1, cwd);
}

ToolRun RunProgramWithStdout(const std::string& program, const std::vector<std::string>& args,
                             int stdout_fd, const std::string& cwd) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(stdout_fd >= 0 ? stdout_fd : out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    ExecProgram(program, args, cwd);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  ToolRun run;  // with stdout_fd, out_pipe has no writer left: out stays empty
  Drain(out_pipe[0], err_pipe[0], &run.out, &run.err);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

ToolRun RunVxpng(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(VXPNG_TOOL, args, cwd);
}

ToolRun RunAnnotate(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(VXPNG_ANNOTATE_TOOL, args, cwd);
}
