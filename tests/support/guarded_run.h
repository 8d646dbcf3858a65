// Runs a program under a watchdog: the child is killed by SIGALRM when it
// runs longer than the allowance, so a hang ends as a signal, never as a
// stuck test. Also gives the child's peak resident memory and wall time.
// Linux carries the high-water mark across fork and exec, so the peak
// includes what this process had resident when it forked: an upper bound.
#ifndef VXPNG_TEST_GUARDED_RUN_H
#define VXPNG_TEST_GUARDED_RUN_H

#include <string>
#include <vector>

struct GuardedRun {
  std::string output;    // stdout and stderr, interleaved
  int exit_status = -1;  // 0-255 when the process exited
  int signal = 0;        // the signal that ended it (SIGALRM: the watchdog)
  long peak_rss_kib = 0;
  double seconds = 0;

  bool hung() const;
  // "exit 239", "signal 11", "killed by the watchdog" - for failure messages.
  std::string Describe() const;
};

GuardedRun RunGuarded(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd = "", unsigned allowance_seconds = 20);

#endif  // VXPNG_TEST_GUARDED_RUN_H
