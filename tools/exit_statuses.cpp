// Prints the exit statuses of vxpng with their meanings, from the table the
// tool's codes are listed in, in the form of the page they stand in:
//   vxpng_exit_statuses markdown   the table of docs/vxpng.md
//   vxpng_exit_statuses roff       the EXIT STATUS entries of docs/vxpng.1
//   vxpng_exit_statuses readme     the sentence of README.md
// Each page holds the text between its "exit statuses" marker lines; a test
// holds the pages against this program's output.
#include <cstdio>
#include <cstring>
#include <string>

#include "console/exit_statuses.h"
#include "os/process.h"

namespace {

// Roff text: a minus is \- and a backslash \e.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '-')
      out += "\\-";
    else if (c == '\\')
      out += "\\e";
    else
      out += c;
  }
  return out;
}

void Markdown() {
  std::printf("| status | code | meaning |\n|---|---|---|\n");
  for (size_t i = 0; i < vxtools::kExitStatusCount; ++i) {
    const vxtools::ExitStatus& s = vxtools::kExitStatuses[i];
    std::printf("| %d | %d | %s |\n", vxtools::ExitStatusOf(s.code), s.code, s.meaning);
  }
}

void RoffEntries() {
  for (size_t i = 0; i < vxtools::kExitStatusCount; ++i) {
    const vxtools::ExitStatus& s = vxtools::kExitStatuses[i];
    if (s.code == 0)
      std::printf(".TP\n.B %d\n", vxtools::ExitStatusOf(s.code));
    else
      std::printf(".TP\n.BR %d \" (%s)\"\n", vxtools::ExitStatusOf(s.code),
                  Roff(std::to_string(s.code)).c_str());
    std::printf("%s.\n", Roff(s.meaning).c_str());
  }
}

void Readme() {
  std::string line = "The exit status says what went wrong:";
  for (size_t i = 1; i < vxtools::kExitStatusCount; ++i) {
    const vxtools::ExitStatus& s = vxtools::kExitStatuses[i];
    line += std::string(i == 1 ? " " : ", ") + std::to_string(vxtools::ExitStatusOf(s.code)) + " " +
            s.brief;
  }
  std::printf("%s.\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  vxtools::BinaryStandardStreams();
  const char* form = argc == 2 ? argv[1] : "";
  if (std::strcmp(form, "markdown") == 0)
    Markdown();
  else if (std::strcmp(form, "roff") == 0)
    RoffEntries();
  else if (std::strcmp(form, "readme") == 0)
    Readme();
  else {
    std::fprintf(stderr, "usage: vxpng_exit_statuses markdown|roff|readme\n");
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
