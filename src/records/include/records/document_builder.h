// The document vxpng prints, built from a loaded image through the record
// tables: one group node per group, "" for a record the image lacks or holds
// with the wrong length. The tool, the scanner and the Python binding all
// build it here, so they show the same values.
#ifndef VXPNG_DOCUMENT_BUILDER_H
#define VXPNG_DOCUMENT_BUILDER_H

#include <json/value.h>

#include <string>
#include <vector>

#include "records/record_table.h"
#include "vxpng.h"

namespace vxtools {

// A record the document shows as "", with the library's result for it.
struct MissingRecord {
  const RecordLayout* record;
  int result;
};

// One group node; records the image lacks are appended to *missing in
// request order.
Json::Value GroupNode(png_file* png, const GroupLayout& group, std::vector<MissingRecord>* missing);

// The whole document: {"VXPNG": [one node per group, in table order]}.
Json::Value DocumentRoot(png_file* png, std::vector<MissingRecord>* missing);

// The document's text, exactly as vxpng prints it and writes it to
// NAME.json (no final line feed).
std::string DocumentText(const Json::Value& root);

// A record node the document holds, with its table.
struct RecordNode {
  const RecordLayout* record;
  const Json::Value* node;
};

// The records the document root holds as objects, in the order the
// document prints them; records shown as "" are left out. The nodes point
// into `root`.
std::vector<RecordNode> PresentRecords(const Json::Value& root);

}  // namespace vxtools

#endif  // VXPNG_DOCUMENT_BUILDER_H
