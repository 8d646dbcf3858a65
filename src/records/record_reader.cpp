#include "records/record_reader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "byte_order.h"

namespace vxtools {
namespace {

// The bytes of a text slot up to its first zero byte, never past the slot.
Json::Value SlotText(const unsigned char* slot, size_t width) {
  const void* zero = std::memchr(slot, 0, width);
  size_t length = zero ? static_cast<const unsigned char*>(zero) - slot : width;
  return Json::Value(std::string(reinterpret_cast<const char*>(slot), length));
}

}  // namespace

Json::Value ReadField(const FieldLayout& field, const unsigned char* record) {
  const unsigned char* p = record + field.offset;
  switch (field.kind) {
    case FieldKind::kText:
      return SlotText(p, field.width);
    case FieldKind::kSizedText: {
      // The length byte bounds the text; a length beyond the slot is cut
      // to the slot so nothing past it is ever read.
      size_t length = p[-1];
      return SlotText(p, length < field.width ? length : field.width);
    }
    case FieldKind::kU8:
      return Json::Value(static_cast<int>(p[0]));
    case FieldKind::kU16:
      return Json::Value(static_cast<int>(LoadU16(p)));
    case FieldKind::kI32:
      return Json::Value(static_cast<int>(static_cast<int32_t>(LoadU32(p))));
    case FieldKind::kU32:
      return Json::Value(static_cast<unsigned>(LoadU32(p)));
    case FieldKind::kF32:
      return Json::Value(static_cast<double>(LoadF32(p)));
    case FieldKind::kVersion: {
      uint32_t v = LoadU32(p);
      char text[16];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", (v >> 24) & 0xFFu, (v >> 16) & 0xFFu,
                    (v >> 8) & 0xFFu, v & 0xFFu);
      return Json::Value(text);
    }
  }
  return Json::Value();
}

Json::Value ReadRecord(const RecordLayout& layout, const unsigned char* record) {
  Json::Value node(Json::objectValue);
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldLayout& field = layout.fields[i];
    Json::Value& parent = field.object ? node[field.object] : node;
    parent[field.key] = ReadField(field, record);
  }
  return node;
}

}  // namespace vxtools
