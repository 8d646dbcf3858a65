/*
 * Handles the text going out of the command-line tools and the option arguments coming in. Both
 * error printers pass their message through OneLine and hand back the caller's status, so a caller
 * can return the call itself. For options, SplitOption runs first and TakeValue then fetches a
 * value that was not attached.
 */
#include "cli/command_line.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vxpng.h"

namespace vxtools {

std::string OneLine(const std::string& message) {
  std::string line;
  // Unsigned, so bytes from 0x80 up, as in UTF-8 names, pass unchanged; a newline becomes \x0a.
  for (unsigned char c : message) {
    if (c >= 0x20 && c != 0x7F) {
      line += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      line += escape;
    }
  }
  return line;
}

int ReportError(const char* program, const std::string& message, int status) {
  std::fprintf(stderr, "%s: %s\n", program, OneLine(message).c_str());
  return status;
}

int ReportUsage(const char* program, const std::string& message, int status) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
               OneLine(message).c_str(), program);
  return status;
}

bool PrintOut(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush runs even after a short write; ferror also catches a failure left by earlier output.
  return std::fflush(stdout) == 0 && written && !std::ferror(stdout);
}

std::string VersionLine(const char* program) {
  // The version's bytes, lowest first: 1 is 1.0.0.0.
  const uint32_t v = vxpng_version();
  return std::string(program) + " " + std::to_string(v & 0xFFu) + "." +
         std::to_string((v >> 8) & 0xFFu) + "." + std::to_string((v >> 16) & 0xFFu) + "." +
         std::to_string((v >> 24) & 0xFFu) + "\n";
}

OptionValue SplitOption(const std::string& arg) {
  OptionValue option;
  option.name = arg;
  // Only the first '=' splits: "--opt=a=b" gives the value "a=b", and "--opt=" an empty value that
  // still counts as given.
  const size_t eq = arg.find('=');
  if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
    option.name = arg.substr(0, eq);
    option.value = arg.substr(eq + 1);
    option.has_value = true;
  } else if (arg.compare(0, 2, "-j") == 0 && arg.size() > 2) {
    option.name = "-j";
    option.value = arg.substr(2);
    option.has_value = true;
  }
  return option;
}

bool TakeValue(int argc, char** argv, int* i, OptionValue* option) {
  if (option->has_value) return true;
  if (*i + 1 >= argc) return false;
  option->value = argv[++*i];
  return true;
}

bool ParseJobs(const std::string& value, unsigned* jobs) {
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(value.c_str(), &end, 10);
  // strtoul stops at the "x" of "8x", sets errno on overflow and would accept a minus sign, so
  // each is checked; on failure *jobs is left untouched.
  if (value.empty() || *end != '\0' || errno != 0 || value[0] == '-' || n < 1 || n > 1024)
    return false;
  *jobs = static_cast<unsigned>(n);
  return true;
}

}  // namespace vxtools
