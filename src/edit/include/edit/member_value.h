// A record member named on a command line or in a table, and a value for
// it taken from text by the member's kind.
#ifndef VXPNG_EDIT_MEMBER_VALUE_H
#define VXPNG_EDIT_MEMBER_VALUE_H

#include <json/value.h>

#include <string>

#include "records/record_table.h"

namespace vxtools {

struct MemberRef {
  const RecordLayout* record = nullptr;
  const FieldLayout* field = nullptr;
};

// The member at `path`: "DEVICE_INFO.dev_serial", and for a member of a
// sub-object "DEVICE_INFO.MODEL_TYPE/model_type" or, as vxpng-scan names
// its columns, "DEVICE_INFO.MODEL_TYPE.model_type"; a sub-object's member
// may also go by its own key when no other member has it. False with
// *error ("unknown record 'X'", "DEVICE_INFO has no member 'x' (members:
// ...)").
bool FindMember(const std::string& path, MemberRef* member, std::string* error);

// The JSON value the record writer takes for `field`, from `text`: a text
// member takes the text as it is (a version "a.b.c.d"); a number member a
// JSON number (1e+9999 and Infinity for infinity, NaN or null for NaN; an
// integer member also a real with no fraction, as tables often write
// "3.0"). The writer then applies its ranges. False with *error.
bool ParseValue(const FieldLayout& field, const std::string& text, Json::Value* value,
                std::string* error);

// True when the record writer takes `value` for the member (its kind and
// range, a text's slot), which does not depend on the file: checked before
// any file is touched. False with *error ("MEMBER: problem").
bool CheckValue(const MemberRef& member, const Json::Value& value, std::string* error);

}  // namespace vxtools

#endif  // VXPNG_EDIT_MEMBER_VALUE_H
