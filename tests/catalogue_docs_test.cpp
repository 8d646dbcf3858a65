// The pages that name the records in prose (the catalogue table of
// docs/format.md, the group order of docs/vxpng.md) against the record
// tables, so a record added to the tables cannot be left out of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_table.h"
#include "support/scratch_dir.h"
#include "vxpng.h"

namespace {

const std::string kDocs = VXPNG_SOURCE_DIR "/docs/";

// The text of `page` from the first `from` to the next `to` after it.
std::string Between(const std::string& page, const std::string& from, const std::string& to) {
  const size_t start = page.find(from);
  if (start == std::string::npos) return "";
  const size_t end = page.find(to, start + from.size());
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(CatalogueDocs, FormatPageListsEveryRecordWithItsSize) {
  const std::string table =
      Between(ReadFileBytes(kDocs + "format.md"), "| id | name | size in bytes |", "| reserved |");
  std::string expected;
  for (int id = 0; id < VXPNG_RECORD_COUNT; ++id) {
    const vxtools::RecordLayout* layout = vxtools::FindRecord(id);
    ASSERT_NE(layout, nullptr) << id;
    expected += "| " + std::to_string(id) + " | " + layout->key + " | " +
                std::to_string(layout->size) + " |\n";
  }
  expected += "| " + std::to_string(VXPNG_RECORD_COUNT) + "-255 ";
  EXPECT_EQ(table.substr(table.find('\n', table.find("|---|")) + 1), expected);
}

TEST(CatalogueDocs, VxpngPageGivesTheGroupOrder) {
  std::string order = Between(ReadFileBytes(kDocs + "vxpng.md"),
                              "always in this order:", "A record the image lacks");
  // Records as `KEY`, groups separated by ';'.
  std::vector<std::string> groups(1);
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == ';') {
      groups.emplace_back();
    } else if (order[i] == '`') {
      size_t end = order.find('`', i + 1);
      if (end == std::string::npos) break;
      std::string key = order.substr(i + 1, end - i - 1);
      if (!key.empty() && key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos)
        groups.back() += (groups.back().empty() ? "" : " ") + key;
      i = end;
    }
  }
  std::vector<std::string> expected;
  for (const vxtools::GroupLayout& group : vxtools::kGroups) {
    std::string keys;
    for (size_t i = 0; i < group.record_count; ++i)
      keys += (i ? " " : "") + std::string(group.records[i]->key);
    expected.push_back(keys);
  }
  EXPECT_EQ(groups, expected);
}

}  // namespace
