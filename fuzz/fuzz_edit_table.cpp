// vxpng-edit's reader of a scan table (CSV or JSON lines) on arbitrary text.
//
// Properties checked beside the sanitizers' own: a table is either read
// with its rows or refused with none and a message; every row names a file;
// every value it sets is one the record writer takes for its member, so
// that no table can make an edit fail half-way on its values.
#include <cstdint>
#include <string>
#include <vector>

#include "edit/edit_table.h"
#include "fuzz_check.h"
#include "records/record_writer.h"

namespace {

void Check(const char* name, const std::string& text) {
  const vxtools::TableResult result = vxtools::ReadTable(name, text);
  if (!result.ok()) {
    FUZZ_CHECK(result.rows.empty());
    return;
  }
  for (const vxtools::TableRow& row : result.rows) {
    FUZZ_CHECK(!row.path.empty());
    FUZZ_CHECK(row.plan.from_table);
    for (const vxtools::MemberSet& set : row.plan.sets) {
      FUZZ_CHECK(set.member.record && set.member.field);
      std::vector<unsigned char> record(set.member.record->size, 0);
      std::string message;
      FUZZ_CHECK(vxtools::WriteField(*set.member.field, set.value, record.data(), &message));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Check("table.csv", text);
  Check("table.jsonl", text);
  return 0;
}
