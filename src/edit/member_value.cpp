#include "edit/member_value.h"

#include <json/reader.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "records/infinite_numbers.h"
#include "records/record_writer.h"

namespace vxtools {
namespace {

std::string MemberList(const RecordLayout& record) {
  std::string list;
  for (size_t i = 0; i < record.field_count; ++i) {
    const FieldLayout& f = record.fields[i];
    if (i) list += ", ";
    if (f.object) list += std::string(f.object) + "/";
    list += f.key;
  }
  return list;
}

bool IsInteger(FieldKind kind) {
  return kind == FieldKind::kU8 || kind == FieldKind::kU16 || kind == FieldKind::kI32 ||
         kind == FieldKind::kU32;
}

}  // namespace

bool FindMember(const std::string& path, MemberRef* member, std::string* error) {
  const size_t dot = path.find('.');
  const std::string key = path.substr(0, dot);
  const RecordLayout* record = FindRecord(key.c_str());
  if (!record) {
    *error = "unknown record '" + key + "'";
    return false;
  }
  if (dot == std::string::npos || dot + 1 == path.size()) {
    *error = "'" + path + "' names no member of " + key + " (members: " + MemberList(*record) + ")";
    return false;
  }
  std::string rest = path.substr(dot + 1);
  for (char& c : rest)
    if (c == '.') c = '/';
  const size_t slash = rest.find('/');
  const std::string object = slash == std::string::npos ? "" : rest.substr(0, slash);
  const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
  const FieldLayout* found = nullptr;
  int by_key = 0;
  for (size_t i = 0; i < record->field_count; ++i) {
    const FieldLayout& f = record->fields[i];
    if (name != f.key) continue;
    if (slash != std::string::npos ? (f.object && object == f.object) : !f.object) {
      found = &f;
      break;
    }
    // A sub-object's member named by its own key alone.
    if (slash == std::string::npos) {
      ++by_key;
      found = &f;
    }
  }
  if (!found || (by_key > 1 && found->object)) {
    *error = key + " has no member '" + rest + "' (members: " + MemberList(*record) + ")";
    return false;
  }
  member->record = record;
  member->field = found;
  return true;
}

bool ParseValue(const FieldLayout& field, const std::string& text, Json::Value* value,
                std::string* error) {
  if (field.kind == FieldKind::kText || field.kind == FieldKind::kSizedText ||
      field.kind == FieldKind::kVersion) {
    *value = Json::Value(text);
    return true;
  }
  if (text == "NaN" || text == "nan" || text == "null") {
    if (field.kind != FieldKind::kF32) {
      *error = "'" + text + "' is not an integer";
      return false;
    }
    *value = Json::Value();
    return true;
  }
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["allowSpecialFloats"] = true;
  builder.settings_["strictRoot"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string json = SpellInfiniteNumbers(text);
  Json::Value parsed;
  std::string errors;
  bool ok = false;
  try {
    ok = reader->parse(json.data(), json.data() + json.size(), &parsed, &errors);
  } catch (const Json::Exception&) {
    ok = false;
  }
  if (!ok || !parsed.isNumeric() || parsed.isBool()) {
    *error = "'" + text + "' is not a number";
    return false;
  }
  if (IsInteger(field.kind) && parsed.type() == Json::realValue) {
    const double x = parsed.asDouble();
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.2e18) {
      parsed = Json::Value(static_cast<Json::Int64>(x));
    }
  }
  *value = parsed;
  return true;
}

bool CheckValue(const MemberRef& member, const Json::Value& value, std::string* error) {
  std::vector<unsigned char> scratch(member.record->size, 0);
  std::string message;
  if (WriteField(*member.field, value, scratch.data(), &message)) return true;
  *error = message;
  return false;
}

}  // namespace vxtools
