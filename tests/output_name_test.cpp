/*
 * Checks that OutputBaseName cuts a path at its last dot, even when that dot belongs to a
 * directory name, and returns a dotless path whole.
 */
#include "console/output_name.h"

#include <gtest/gtest.h>

TEST(OutputBaseName, CutsBeforeTheLastDotAnywhereInThePath) {
  const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"a/b.c.png", "a/b.c"},
      {"image.png", "image"},
      {"image", "image"},
      {"/data/shot.PNG", "/data/shot"},
      {"data.d/image", "data"},
      {"dir/.hidden", "dir/"},
      {"./image", ""},
      {"../image", "."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vxtools::OutputBaseName(c.path), c.base) << c.path;
}
