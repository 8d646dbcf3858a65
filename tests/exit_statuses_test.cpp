// The pages that list vxpng's exit statuses against the table the tool's
// codes come from: each holds, between its marker lines, what
// vxpng_exit_statuses prints for it.
#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace {

struct Page {
  const char* form;
  const char* file;
  const char* begin;  // the marker line before the generated text
  const char* end;    // the marker line after it
};

const Page kPages[] = {
    {"markdown", "docs/vxpng.md",
     "<!-- exit statuses: printed by vxpng_exit_statuses markdown -->\n",
     "<!-- end of exit statuses -->\n"},
    {"roff", "docs/vxpng.1", ".\\\" exit statuses: printed by vxpng_exit_statuses roff\n",
     ".\\\" end of exit statuses\n"},
    {"readme", "README.md", "<!-- exit statuses: printed by vxpng_exit_statuses readme -->\n",
     "<!-- end of exit statuses -->\n"},
};

TEST(ExitStatuses, PagesHoldWhatTheTablePrints) {
  for (const Page& page : kPages) {
    SCOPED_TRACE(page.file);
    ToolRun run = RunProgram(VXPNG_EXIT_STATUSES, {page.form});
    ASSERT_EQ(run.exit_status, 0);
    const std::string text = ReadFileBytes(std::string(VXPNG_SOURCE_DIR "/") + page.file);
    const size_t begin = text.find(page.begin);
    ASSERT_NE(begin, std::string::npos) << "no marker " << page.begin;
    const size_t start = begin + std::string(page.begin).size();
    const size_t end = text.find(page.end, start);
    ASSERT_NE(end, std::string::npos) << "no marker " << page.end;
    EXPECT_EQ(text.substr(start, end - start), run.out)
        << "regenerate with: vxpng_exit_statuses " << page.form;
  }
}

TEST(ExitStatuses, UnknownFormIsUsage) {
  ToolRun run = RunProgram(VXPNG_EXIT_STATUSES, {"html"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "usage: vxpng_exit_statuses markdown|roff|readme\n");
}

}  // namespace
