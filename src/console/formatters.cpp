// The nine formatters of VxPngConsole. Each appends one group node, built
// by the document builder from the record tables, to the node array and
// prints a line for each record the image lacks.
#include <cstdio>
#include <vector>

#include "console/vxpng_console.h"
#include "records/document_builder.h"
#include "records/record_table.h"

int VxPngConsole::FormatGroup(const vxtools::GroupLayout& group) {
  std::vector<vxtools::MissingRecord> missing;
  nodes_.append(vxtools::GroupNode(&png_, group, &missing));
  for (const vxtools::MissingRecord& m : missing)
    std::printf("%s%d\n", m.record->missing_text, m.result);
  return 0;
}

// One formatter per group, each named for its group: a group added to the
// tables needs its own formatter, called from Run, before this builds.
static_assert(vxtools::kGroupCount == 9, "each group needs its formatter in VxPngConsole");

int VxPngConsole::FormatPngInfoNode() { return FormatGroup(vxtools::kGroups[0]); }
int VxPngConsole::FormatDevInfoNode() { return FormatGroup(vxtools::kGroups[1]); }
int VxPngConsole::FormatIRInfoNode() { return FormatGroup(vxtools::kGroups[2]); }
int VxPngConsole::FormatProjectorInfoNode() { return FormatGroup(vxtools::kGroups[3]); }
int VxPngConsole::FormatExtrinsicInfoNode() { return FormatGroup(vxtools::kGroups[4]); }
int VxPngConsole::FormatDriverInfoNode() { return FormatGroup(vxtools::kGroups[5]); }
int VxPngConsole::FormatEnvInfoNode() { return FormatGroup(vxtools::kGroups[6]); }
int VxPngConsole::FormatDataInfoNode() { return FormatGroup(vxtools::kGroups[7]); }
int VxPngConsole::FormatDisInfoNode() { return FormatGroup(vxtools::kGroups[8]); }
