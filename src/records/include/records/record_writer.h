// Turns a JSON record node back into the record's bytes, field by field, as
// the record's table describes: the inverse of the record reader.
#ifndef VXPNG_RECORD_WRITER_H
#define VXPNG_RECORD_WRITER_H

#include <json/value.h>

#include <string>
#include <vector>

#include "records/record_table.h"

namespace vxtools {

// Why a record node could not be encoded: the member's path inside the
// record node ("device", "MODEL_TYPE.model_type"; empty for the node
// itself) and the problem in a few words.
struct RecordError {
  std::string member;
  std::string message;
};

// Stores one field's JSON value into `record` (layout.size bytes; for
// kSizedText also the length byte before the slot). Integers must be JSON
// integers within the field's range; f32 fields take any JSON number,
// rounded to the nearest float, or null for NaN; texts must fit their
// slot and hold no zero byte. Returns false and sets *message otherwise.
bool WriteField(const FieldLayout& field, const Json::Value& value, unsigned char* record,
                std::string* message);

// Encodes a record node: an object holding exactly the members of the
// record's table. Bytes no field covers are zero. Returns false and sets
// *error on an unknown or missing member or a bad value.
bool WriteRecord(const RecordLayout& layout, const Json::Value& node,
                 std::vector<unsigned char>* bytes, RecordError* error);

}  // namespace vxtools

#endif  // VXPNG_RECORD_WRITER_H
