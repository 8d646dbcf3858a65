// Every exit status of vxpng with its meaning: the one table the pages that
// list them (docs/vxpng.md, vxpng(1), README.md) are printed from, by
// tools/exit_statuses.cpp.
#ifndef VXPNG_CONSOLE_EXIT_STATUSES_H
#define VXPNG_CONSOLE_EXIT_STATUSES_H

#include <cstddef>

namespace vxtools {

struct ExitStatus {
  int code;             // the result code vxpng prints in "Access error: "
  const char* meaning;  // a sentence's worth, for the reference pages
  const char* brief;    // a few words, for the README's list
};

extern const ExitStatus kExitStatuses[];
extern const size_t kExitStatusCount;

// The status the process ends with for `code`: its low byte.
int ExitStatusOf(int code);

}  // namespace vxtools

#endif  // VXPNG_CONSOLE_EXIT_STATUSES_H
