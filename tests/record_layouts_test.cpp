// docs/records.md is generated from the record tables; this keeps the
// checked-in page in step with them.
#include <gtest/gtest.h>

#include "support/run_tool.h"
#include "support/scratch_dir.h"

TEST(RecordLayouts, DocumentationMatchesTheRecordTables) {
  ToolRun run = RunProgram(VXPNG_RECORD_LAYOUTS, {});
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(ReadFileBytes(VXPNG_SOURCE_DIR "/docs/records.md"), run.out)
      << "regenerate with: vxpng_record_layouts > docs/records.md";
}
