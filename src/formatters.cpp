// The nine formatters of VxPngConsole. Each appends one group node, built
// by the document builder from the record tables, to the node array and
// prints a line for each record the image lacks.
#include <cstdio>
#include <vector>

#include "records/document_builder.h"
#include "records/record_table.h"
#include "vxpng_console.h"

int VxPngConsole::FormatGroup(const vxpng::GroupSpec& group) {
  std::vector<vxpng::MissingRecord> missing;
  nodes_.append(vxpng::GroupNode(&png_, group, &missing));
  for (const vxpng::MissingRecord& m : missing) std::printf("%s%d\n", m.record->missing_text, m.result);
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
