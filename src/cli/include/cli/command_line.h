// What the command lines of vxpng-annotate, vxpng-scan, vxpng-diff and
// vxpng-edit share: messages kept on one line, the two forms of an error
// line, the version line, an option split from its value, and -j's value.
#ifndef VXPNG_CLI_COMMAND_LINE_H
#define VXPNG_CLI_COMMAND_LINE_H

#include <string>

namespace vxtools {

// The message with control bytes shown as \xNN, so that a name taken from
// a file or the command line cannot break the line or move the cursor.
std::string OneLine(const std::string& message);

// Prints "PROGRAM: MESSAGE" to standard error, the message on one line;
// returns status.
int ReportError(const char* program, const std::string& message, int status);

// Prints "PROGRAM: MESSAGE" and "Try 'PROGRAM --help' for more
// information." to standard error, the message on one line; returns status.
int ReportUsage(const char* program, const std::string& message, int status);

// Writes text (what --help and --version print) to standard output and
// flushes it; false with errno set when it did not all get out.
bool PrintOut(const std::string& text);

// "PROGRAM a.b.c.d" and a newline: the library's version, as --version
// prints it.
std::string VersionLine(const char* program);

// An option that takes a value, given as "--opt VALUE", "--opt=VALUE" or
// "-jN".
struct OptionValue {
  std::string name;        // "--opt" or "-j"; the whole argument otherwise
  std::string value;       // the value once it is taken
  bool has_value = false;  // the value came in the same argument
};

// Splits "--opt=VALUE" and "-jN" into name and value; any other argument
// is the name alone.
OptionValue SplitOption(const std::string& arg);

// Takes the option's value from the argument after argv[*i] when it did not
// come with the option, moving *i on; false when there is no such argument.
bool TakeValue(int argc, char** argv, int* i, OptionValue* option);

// The value of -j/--jobs: a decimal number of worker threads from 1 to
// 1024; false for anything else (none, a negative one, one followed by more).
bool ParseJobs(const std::string& value, unsigned* jobs);

}  // namespace vxtools

#endif  // VXPNG_CLI_COMMAND_LINE_H
