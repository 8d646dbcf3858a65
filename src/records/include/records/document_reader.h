// Reads a document in the form vxpng prints ({"VXPNG": [the group nodes]})
// and encodes every record it gives into the record's bytes.
//
// One rule for every reader of records (this one, and the Python binding's
// dict of records): a record whose key is absent, or that is given as ""
// or null, is an absent record and is not written; so is every record of a
// group left out at the end of a shorter group array, which lets a
// document written before a record was added still be read. Only what
// cannot be meant is an error: an unknown member, a record in another
// group's node, more groups than the catalogue has, a value of the wrong
// kind or out of range.
#ifndef VXPNG_DOCUMENT_READER_H
#define VXPNG_DOCUMENT_READER_H

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace vxtools {

struct DocumentRecord {
  uint32_t chunk_id;
  std::vector<unsigned char> bytes;
};

struct DocumentResult {
  // The records the document gives as objects, in document order; absent
  // records are left out.
  std::vector<DocumentRecord> records;
  // Empty on success; otherwise one line naming the JSON path and the
  // problem, e.g. "VXPNG[1].DEVICE_INFO.device: text of 25 bytes is longer
  // than its 21-byte slot".
  std::string error;

  bool ok() const { return error.empty(); }
};

// One record's value by the rule above: `value` is nullptr when the key
// is absent; nothing is appended for an absent record, the record's bytes for
// an object. `path` names the record in messages ("VXPNG[1].DEVICE_INFO",
// "DEVICE_INFO") and `none` is how the caller's input writes no record
// ("\"\"", "None"). Returns false with *error set ("PATH.MEMBER: problem")
// for a value that is neither.
bool ReadRecordValue(const RecordLayout& layout, const Json::Value* value, const std::string& path,
                     const char* none, std::vector<DocumentRecord>* records, std::string* error);

// Parses and checks the whole document. Never throws on bad input.
DocumentResult ReadDocument(const std::string& text);

// Checks a document already parsed (by JsonCpp, or built by a binding):
// the same checks and messages as for its text.
DocumentResult ReadDocument(const Json::Value& root);

}  // namespace vxtools

#endif  // VXPNG_DOCUMENT_READER_H
