/*
 * Forks a child with both output streams on one pipe, arms an alarm in it and executes the
 * program. The parent reads the pipe to its end before reaping the child, so large output cannot
 * block it. The wait then supplies status and memory use.
 */
#include "guarded_run.h"
#include "run_tool.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>

bool GuardedRun::hung() const { return signal == SIGALRM; }

std::string GuardedRun::Describe() const {
  if (hung()) return "killed by the watchdog";
  if (signal) return "signal " + std::to_string(signal);
  return "exit " + std::to_string(exit_status);
}

GuardedRun RunGuarded(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, unsigned allowance_seconds) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(out_pipe[1], 2);
    // An ignored signal stays ignored across exec, which would disable the watchdog.
    std::signal(SIGALRM, SIG_DFL);
    alarm(allowance_seconds);  // survives execv
    ExecProgram(program, args, cwd);
  }
  // While the parent held this write end, read would never report end of file.
  close(out_pipe[1]);
  GuardedRun run;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out_pipe[0]);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_rss_kib = usage.ru_maxrss;
  // Only one of the two fields is set; the other keeps its default.
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}
