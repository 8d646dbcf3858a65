#include "console_output.h"

#include <cerrno>
#include <cstdio>

namespace vxtools {
namespace {

int first_error = 0;

}  // namespace

bool FlushStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return true;
  // A failure of an earlier buffered write leaves only the error flag; its
  // errno is gone, and EIO stands for it.
  if (first_error == 0) first_error = !flushed && errno != 0 ? errno : EIO;
  return false;
}

int StandardOutputError() { return first_error; }

}  // namespace vxtools
