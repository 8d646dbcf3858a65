// The nine formatters of VxPngConsole. Each requests its records from the
// library and appends one group node to the node array; the records'
// layouts live in the record tables, read by one shared reader.
#include <cstdio>
#include <vector>

#include "records/record_reader.h"
#include "records/record_table.h"
#include "vxpng_console.h"

int VxPngConsole::FormatGroup(const vxpng::GroupSpec& group) {
  Json::Value node;
  for (size_t i = 0; i < group.record_count; ++i) {
    const vxpng::RecordSpec& record = *group.records[i];
    std::vector<unsigned char> buffer(record.size, 0);
    int result = get_chunk_info(&png_, record.chunk_id, buffer.data(), record.size);
    if (result != 0) {
      node[record.key] = "";
      std::printf("%s%d\n", record.missing_text, result);
    } else {
      node[record.key] = vxpng::ReadRecord(record, buffer.data());
    }
  }
  nodes_.append(std::move(node));
  return 0;
}

int VxPngConsole::FormatPngInfoNode() { return FormatGroup(vxpng::kGroups[0]); }
int VxPngConsole::FormatDevInfoNode() { return FormatGroup(vxpng::kGroups[1]); }
int VxPngConsole::FormatIRInfoNode() { return FormatGroup(vxpng::kGroups[2]); }
int VxPngConsole::FormatProjectorInfoNode() { return FormatGroup(vxpng::kGroups[3]); }
int VxPngConsole::FormatExtrinsicInfoNode() { return FormatGroup(vxpng::kGroups[4]); }
int VxPngConsole::FormatDriverInfoNode() { return FormatGroup(vxpng::kGroups[5]); }
int VxPngConsole::FormatEnvInfoNode() { return FormatGroup(vxpng::kGroups[6]); }
int VxPngConsole::FormatDataInfoNode() { return FormatGroup(vxpng::kGroups[7]); }
int VxPngConsole::FormatDisInfoNode() { return FormatGroup(vxpng::kGroups[8]); }
