#include "records/record_writer.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "byte_order.h"

namespace vxtools {
namespace {

// The shortest text that reads back as `v`, as a user would have typed it.
std::string Format(double v) {
  // Long enough for 17 digits with sign, point and exponent: -1.7976931348623157e+308 takes 24
  // characters.
  char text[32];
  // 17 significant digits identify any finite double, so the loop ends with an exact text; 0.1
  // stops at one digit instead of printing 0.10000000000000001.
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, v);
    if (std::strtod(text, nullptr) == v) break;
  }
  return text;
}

// The integer in `value` within [low, high]; false with a message for a
// value that is no JSON integer or lies outside the range. Reals are
// refused even when integral: the reader prints these fields as integers.
bool IntegerIn(const Json::Value& value, int64_t low, int64_t high, const char* what, int64_t* out,
               std::string* message) {
  // The stored type is compared because JsonCpp's isInt() also accepts a real such as 5.0.
  if (value.type() != Json::intValue && value.type() != Json::uintValue) {
    *message = std::string("expected an integer (") + what + ")";
    return false;
  }
  // A uint above INT64_MAX would make asLargestInt() throw, so it is refused before that
  // conversion.
  if (value.type() == Json::uintValue &&
      value.asLargestUInt() > static_cast<Json::LargestUInt>(INT64_MAX)) {
    *message = std::to_string(value.asLargestUInt()) + " is out of range for " + what;
    return false;
  }
  const int64_t v = value.asLargestInt();
  if (v < low || v > high) {
    *message = std::to_string(v) + " is out of range for " + what;
    return false;
  }
  *out = v;
  return true;
}

// The float a JSON number stands for: null is NaN (the reader prints NaN as
// null), ±inf passes through, a finite value rounds to the nearest float.
// A value beyond the float range, or a non-zero one that would round to 0,
// is refused.
bool FloatOf(const Json::Value& value, float* out, std::string* message) {
  if (value.isNull()) {
    *out = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  if (value.type() != Json::intValue && value.type() != Json::uintValue &&
      value.type() != Json::realValue) {
    *message = "expected a number, or null for NaN";
    return false;
  }
  const double d = value.asDouble();
  // A finite double beyond the float range has no float to round to.
  if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
    *message = Format(d) + " is out of range for a 32-bit float";
    return false;
  }
  // Nor is a non-zero value below the smallest float silently 0.
  const float f = static_cast<float>(d);
  if (f == 0 && d != 0) {
    *message = Format(d) + " is too small for a 32-bit float and would be stored as 0";
    return false;
  }
  *out = f;
  return true;
}

// The bytes of a text member that must fit `width` bytes.
bool TextOf(const Json::Value& value, size_t width, std::string* out, std::string* message) {
  if (!value.isString()) {
    *message = "expected a text";
    return false;
  }
  std::string text = value.asString();
  if (text.find('\0') != std::string::npos) {
    // The reader ends a text at its first zero byte.
    *message = "text holds a zero byte";
    return false;
  }
  // A text that fills the slot exactly is allowed: it has no terminating zero, and the reader
  // stops at the slot's end.
  if (text.size() > width) {
    *message = "text of " + std::to_string(text.size()) + " bytes is longer than its " +
               std::to_string(width) + "-byte slot";
    return false;
  }
  *out = std::move(text);
  return true;
}

// "a.b.c.d", each part a decimal 0-255, as a u32 with a in bits 31-24.
bool ParseVersion(const std::string& text, uint32_t* out) {
  uint32_t v = 0;
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    size_t digits = 0;
    unsigned n = 0;
    // Stopping after three digits keeps n at 999 or less. A fourth digit then fails as a missing
    // dot, or at the end as leftover text: "1.2.3.0004" leaves the 4.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      n = n * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || n > 255) return false;
    v = (v << 8) | n;
  }
  if (i != text.size()) return false;
  *out = v;
  return true;
}

bool IsSubObject(const RecordLayout& layout, const std::string& name) {
  for (size_t i = 0; i < layout.field_count; ++i)
    if (layout.fields[i].object && name == layout.fields[i].object) return true;
  return false;
}

bool IsField(const RecordLayout& layout, const char* object, const std::string& key) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldLayout& f = layout.fields[i];
    // A null object stands for the record node itself, so k1 is known inside disto_data but not at
    // the top level.
    const bool same_object = object ? (f.object && std::strcmp(f.object, object) == 0) : !f.object;
    if (same_object && key == f.key) return true;
  }
  return false;
}

// Names the first member of the node, or of its sub-objects, that the
// table does not know.
bool CheckMembers(const RecordLayout& layout, const Json::Value& node, RecordError* error) {
  for (const std::string& name : node.getMemberNames()) {
    if (IsField(layout, nullptr, name)) continue;
    if (!IsSubObject(layout, name)) {
      *error = {name, "unknown member"};
      return false;
    }
    // Members named as sub-objects are confirmed to be objects here, which the lookups in
    // WriteRecord rely on.
    const Json::Value& sub = node[name];
    if (!sub.isObject()) {
      *error = {name, "expected an object"};
      return false;
    }
    for (const std::string& key : sub.getMemberNames()) {
      if (!IsField(layout, name.c_str(), key)) {
        *error = {name + "." + key, "unknown member"};
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool WriteField(const FieldLayout& field, const Json::Value& value, unsigned char* record,
                std::string* message) {
  unsigned char* p = record + field.offset;
  int64_t n = 0;
  switch (field.kind) {
    case FieldKind::kText: {
      std::string text;
      if (!TextOf(value, field.width, &text, message)) return false;
      // Clearing the slot first puts zeros after a shorter text, where the reader stops, and
      // removes whatever the buffer held there.
      std::memset(p, 0, field.width);
      std::memcpy(p, text.data(), text.size());
      return true;
    }
    case FieldKind::kSizedText: {
      std::string text;
      if (!TextOf(value, field.width, &text, message)) return false;
      std::memset(p, 0, field.width);
      std::memcpy(p, text.data(), text.size());
      // The size fits one byte because TextOf limits it to width, itself a uint8_t. The field's
      // offset must be at least 1 for this byte to lie inside the record.
      p[-1] = static_cast<unsigned char>(text.size());
      return true;
    }
    case FieldKind::kU8:
      if (!IntegerIn(value, 0, UINT8_MAX, "an unsigned 8-bit field (0 to 255)", &n, message))
        return false;
      p[0] = static_cast<unsigned char>(n);
      return true;
    case FieldKind::kU16:
      if (!IntegerIn(value, 0, UINT16_MAX, "an unsigned 16-bit field (0 to 65535)", &n, message))
        return false;
      StoreU16(p, static_cast<uint16_t>(n));
      return true;
    case FieldKind::kI32:
      if (!IntegerIn(value, INT32_MIN, INT32_MAX,
                     "a signed 32-bit field (-2147483648 to 2147483647)", &n, message))
        return false;
      // Negative values keep their two's complement bits: -1 is stored as 0xFFFFFFFF, which the
      // reader casts back.
      StoreU32(p, static_cast<uint32_t>(static_cast<int32_t>(n)));
      return true;
    case FieldKind::kU32:
      if (!IntegerIn(value, 0, UINT32_MAX, "an unsigned 32-bit field (0 to 4294967295)", &n,
                     message))
        return false;
      StoreU32(p, static_cast<uint32_t>(n));
      return true;
    case FieldKind::kF32: {
      float f = 0;
      if (!FloatOf(value, &f, message)) return false;
      StoreF32(p, f);
      return true;
    }
    case FieldKind::kVersion: {
      uint32_t v = 0;
      if (!value.isString() || !ParseVersion(value.asString(), &v)) {
        *message = "expected a version text \"a.b.c.d\", each part 0 to 255";
        return false;
      }
      StoreU32(p, v);
      return true;
    }
  }
  *message = "field of unknown kind";
  return false;
}

bool WriteRecord(const RecordLayout& layout, const Json::Value& node,
                 std::vector<unsigned char>* bytes, RecordError* error) {
  if (!node.isObject()) {
    *error = {"", "expected an object"};
    return false;
  }
  // Unknown members are reported before missing ones, so a misspelt key is named as written
  // instead of as the missing field.
  if (!CheckMembers(layout, node, error)) return false;
  std::vector<unsigned char> record(layout.size, 0);
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldLayout& field = layout.fields[i];
    const std::string member =
        field.object ? std::string(field.object) + "." + field.key : field.key;
    const Json::Value* parent = &node;
    if (field.object) {
      parent = node.find(field.object, field.object + std::strlen(field.object));
      if (!parent) {
        *error = {field.object, "missing"};
        return false;
      }
    }
    // find() returns nullptr for an absent member, which keeps it apart from a member that is
    // null, a legal value (NaN) for a kF32 field.
    const Json::Value* value = parent->find(field.key, field.key + std::strlen(field.key));
    if (!value) {
      *error = {member, "missing"};
      return false;
    }
    std::string message;
    if (!WriteField(field, *value, record.data(), &message)) {
      *error = {member, message};
      return false;
    }
  }
  *bytes = std::move(record);
  return true;
}

}  // namespace vxtools
