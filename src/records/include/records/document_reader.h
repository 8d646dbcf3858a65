// Reads a document in the form vxpng prints ({"VXPNG": [nine group nodes]})
// and encodes every record it gives into the record's bytes.
#ifndef VXPNG_DOCUMENT_READER_H
#define VXPNG_DOCUMENT_READER_H

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vxtools {

struct DocumentRecord {
  uint32_t chunk_id;
  std::vector<unsigned char> bytes;
};

struct DocumentResult {
  // The records the document gives as objects, in document order; records
  // given as "" are left out.
  std::vector<DocumentRecord> records;
  // Empty on success; otherwise one line naming the JSON path and the
  // problem, e.g. "VXPNG[1].DEVICE_INFO.device: text of 25 bytes is longer
  // than its 21-byte slot".
  std::string error;

  bool ok() const { return error.empty(); }
};

// Parses and checks the whole document. Never throws on bad input.
DocumentResult ReadDocument(const std::string& text);

// Checks a document already parsed (by JsonCpp, or built by a binding):
// the same checks and messages as for its text.
DocumentResult ReadDocument(const Json::Value& root);

}  // namespace vxtools

#endif  // VXPNG_DOCUMENT_READER_H
