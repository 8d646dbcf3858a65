// Turns a record's bytes into its JSON record node, field by field, as the
// record's table describes.
#ifndef VXPNG_RECORD_READER_H
#define VXPNG_RECORD_READER_H

#include <json/value.h>

#include "records/record_table.h"

namespace vxtools {

// The JSON value of one field; `record` holds at least field.offset +
// field.width bytes (for kSizedText also the length byte before it).
Json::Value ReadField(const FieldLayout& field, const unsigned char* record);

// The record node of a found record: an object holding every field of the
// table, members of sub-objects one level deeper. `record` holds layout.size
// bytes.
Json::Value ReadRecord(const RecordLayout& layout, const unsigned char* record);

}  // namespace vxtools

#endif  // VXPNG_RECORD_READER_H
