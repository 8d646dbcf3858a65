/*
 * Turns a member's path and a value given as text into a catalogue entry and a JSON value that the
 * record writer accepts. FindMember resolves the path, ParseValue reads the text by the member's
 * kind, and CheckValue tries the result on a scratch record. They are meant to run in that order,
 * as each needs what came before. Nothing is kept between calls: results go out through pointers,
 * and *error is filled in on false. A number outside the member's range gets through ParseValue
 * and is left to CheckValue.
 */
#include "edit/member_value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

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

// A kind missing here keeps "3.0" as a real in ParseValue, so a new integer kind must be added.
bool IsInteger(FieldKind kind) {
  return kind == FieldKind::kU8 || kind == FieldKind::kU16 || kind == FieldKind::kI32 ||
         kind == FieldKind::kU32;
}

// True for the JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(const std::string& t, bool* integral) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero must stand alone: for "007" the scan stops after the first zero, and the last
  // test returns false because text is left.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  *integral = true;
  if (i < t.size() && t[i] == '.') {
    ++i;
    *integral = false;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    *integral = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// A number as the document writes it, and Infinity, -Infinity and NaN: an
// integer within 64 bits as a JSON integer, anything else as a real (a
// magnitude past a double's range is infinite, as the document spells it).
// Parsed here rather than by JsonCpp, whose number reading fails quietly
// when out of memory.
bool ParseNumber(const std::string& text, Json::Value* value) {
  if (text == "Infinity" || text == "-Infinity") {
    const double inf = std::numeric_limits<double>::infinity();
    *value = Json::Value(text[0] == '-' ? -inf : inf);
    return true;
  }
  bool integral = false;
  if (!IsJsonNumber(text, &integral)) return false;
  if (integral) {
    // strtoll and strtoull set errno on overflow but do not clear it on success, so it is reset
    // first. After an overflow control falls through to strtod: "18446744073709551616" becomes a
    // real.
    errno = 0;
    char* end = nullptr;
    if (text[0] == '-') {
      const long long n = std::strtoll(text.c_str(), &end, 10);
      if (errno == 0) {
        *value = Json::Value(static_cast<Json::Int64>(n));
        return true;
      }
    } else {
      const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
      if (errno == 0) {
        *value = n <= static_cast<unsigned long long>(std::numeric_limits<Json::Int64>::max())
                     ? Json::Value(static_cast<Json::Int64>(n))
                     : Json::Value(static_cast<Json::UInt64>(n));
        return true;
      }
    }
  }
  errno = 0;
  *value = Json::Value(std::strtod(text.c_str(), nullptr));
  return true;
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
  // Both spellings of a sub-object's member become one: "MODEL_TYPE.model_type" turns into
  // "MODEL_TYPE/model_type".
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
  // A bare key found in two sub-objects is refused. If a top-level member has that key too, the
  // loop ended on it, so found->object is null and it wins even with by_key at 2.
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
  // Text kinds return first, so "null" or "12" stays text for them.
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
  Json::Value parsed;
  if (!ParseNumber(text, &parsed)) {
    *error = "'" + text + "' is not a number";
    return false;
  }
  if (IsInteger(field.kind) && parsed.type() == Json::realValue) {
    const double x = parsed.asDouble();
    // The bound keeps the cast within Int64, whose maximum is about 9.22e18. "3.0" becomes 3,
    // while "2.5" stays a real for the writer to judge.
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.2e18) {
      parsed = Json::Value(static_cast<Json::Int64>(x));
    }
  }
  *value = parsed;
  return true;
}

bool CheckValue(const MemberRef& member, const Json::Value& value, std::string* error) {
  // Tries the real write on a zeroed buffer of the whole record's size and throws the buffer away,
  // so the rules applied are those of the writer itself.
  std::vector<unsigned char> scratch(member.record->size, 0);
  std::string message;
  if (WriteField(*member.field, value, scratch.data(), &message)) return true;
  *error = message;
  return false;
}

}  // namespace vxtools
