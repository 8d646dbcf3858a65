/*
 * Checks the helpers that turn arguments into options and write a tool's messages. SplitOption
 * cuts one argument into a name and an inline value, and TakeValue then completes that result from
 * the following argument when no value was inline. ParseJobs turns a value's text into a number.
 * The loops over case tables stream the input into the check, so a failure tells which case broke.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommandLine, OneLineShowsControlBytesAsHex) {
  const struct {
    // A std::string can hold a zero byte; the case that has one gives its length, 7, since a plain
    // literal would end at "nul".
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"plain text: a/b.png", "plain text: a/b.png"},
      {"two\nlines", "two\\x0alines"},
      {"\r\t\x1b[2J", "\\x0d\\x09\\x1b[2J"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},  // bytes above 0x7F are kept
      {"\\x41", "\\x41"},
  };
  for (const auto& c : cases) EXPECT_EQ(vxtools::OneLine(c.in), c.out) << c.in;
}

TEST(CommandLine, ErrorLinesNameTheProgram) {
  testing::internal::CaptureStderr();
  // The status passed in comes back as the result, so a caller can print and return in one
  // statement.
  EXPECT_EQ(vxtools::ReportError("vxpng-x", "cannot open a\nb", 7), 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vxpng-x: cannot open a\\x0ab\n");
  // GetCapturedStderr ended the first capture, so the second message needs its own.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vxtools::ReportUsage("vxpng-x", "unknown option '-\x1b'", 2), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vxpng-x: unknown option '-\\x1b'\nTry 'vxpng-x --help' for more information.\n");
}

TEST(CommandLine, VersionLineGivesTheLibraryVersionLowestByteFirst) {
  EXPECT_EQ(vxtools::VersionLine("vxpng-x"), "vxpng-x 1.0.0.0\n");
}

TEST(CommandLine, SplitOptionSeparatesInlineValues) {
  const struct {
    const char* arg;
    const char* name;
    const char* value;
    // Tells "--format=" (an empty value was given) from "--format" (none was); value is "" for
    // both.
    bool has_value;
  } cases[] = {
      {"--format", "--format", "", false},
      {"--format=csv", "--format", "csv", true},
      {"--format=", "--format", "", true},
      {"--set=A.b=c", "--set", "A.b=c", true},  // the first '=' ends the name
      {"-j", "-j", "", false},
      {"-j8", "-j", "8", true},
      {"-j=8", "-j", "=8", true},
      {"--jobs", "--jobs", "", false},
      {"-x=1", "-x=1", "", false},  // a short option other than -j keeps its '='
      {"-r", "-r", "", false},
  };
  for (const auto& c : cases) {
    const vxtools::OptionValue option = vxtools::SplitOption(c.arg);
    EXPECT_EQ(option.name, c.name) << c.arg;
    EXPECT_EQ(option.value, c.value) << c.arg;
    EXPECT_EQ(option.has_value, c.has_value) << c.arg;
  }
}

TEST(CommandLine, TakeValueUsesTheNextArgumentOnlyWhenNeeded) {
  std::vector<std::string> strings = {"prog", "--from=list", "--format", "csv", "--jobs"};
  std::vector<char*> argv;
  // argv points into the strings, so the vector must not change or go away while argv is used.
  for (std::string& s : strings) argv.push_back(&s[0]);
  const int argc = static_cast<int>(argv.size());

  int i = 1;
  vxtools::OptionValue inline_value = vxtools::SplitOption(argv[i]);
  EXPECT_TRUE(vxtools::TakeValue(argc, argv.data(), &i, &inline_value));
  EXPECT_EQ(inline_value.value, "list");
  EXPECT_EQ(i, 1);

  i = 2;
  vxtools::OptionValue next = vxtools::SplitOption(argv[i]);
  EXPECT_TRUE(vxtools::TakeValue(argc, argv.data(), &i, &next));
  EXPECT_EQ(next.value, "csv");
  EXPECT_EQ(i, 3);

  // Index 4 is the last of 5 arguments: with nothing left to take, the call fails and i stays put.
  i = 4;
  vxtools::OptionValue last = vxtools::SplitOption(argv[i]);
  EXPECT_FALSE(vxtools::TakeValue(argc, argv.data(), &i, &last));
  EXPECT_EQ(i, 4);
}

TEST(CommandLine, ParseJobsTakesANumberFromOneTo1024) {
  const struct {
    const char* value;
    bool ok;
    unsigned jobs;
  } cases[] = {
      {"1", true, 1},   {"8", true, 8},    {"1024", true, 1024},
      {"08", true, 8},  {"0", false, 0},   {"1025", false, 0},
      {"", false, 0},   {"-1", false, 0},  {"4x", false, 0},
      {"4 ", false, 0}, {"4.0", false, 0}, {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // Also the value expected after a refusal, so "4x" must not leave a 4 behind.
    unsigned jobs = 0;
    EXPECT_EQ(vxtools::ParseJobs(c.value, &jobs), c.ok) << c.value;
    EXPECT_EQ(jobs, c.jobs) << c.value;
  }
}
