// Record conversion for the outputs beside the document (a scanner's JSON
// lines and CSV cells, the Python binding's values): any bytes, taken as any
// record, become its record node through the record tables, and every text
// and number in it takes the document's text form.
//
// Input: one byte choosing the record (modulo the record count), then the record's bytes
// (cut or zero-padded to its size); the same bytes also serve as a raw text.
// Properties: the node is an object; every shown text is valid UTF-8 and
// shows itself unchanged; every number prints as the document prints it
// and reads back as the same value; the node on one line holds no line
// break and reads back with the same members.
#include <json/reader.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "records/document_text.h"
#include "records/infinite_numbers.h"
#include "records/record_reader.h"
#include "records/record_table.h"

namespace {

bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Reads JSON text back as vxpng-annotate does: infinities printed as
// 1e+9999, which this JsonCpp refuses as numbers, are respelled first.
Json::Value Parse(const std::string& json, bool* ok) {
  static const Json::CharReaderBuilder settings = [] {
    Json::CharReaderBuilder b;
    b["allowSpecialFloats"] = true;
    return b;
  }();
  std::unique_ptr<Json::CharReader> reader(settings.newCharReader());
  const std::string text = vxtools::SpellInfiniteNumbers(json);
  Json::Value value;
  std::string errors;
  *ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  return value;
}

void CheckText(const std::string& bytes) {
  const std::string shown = vxtools::ShownText(bytes);
  FUZZ_CHECK(IsUtf8(shown));
  FUZZ_CHECK(vxtools::ShownText(shown) == shown);
}

void CheckNumber(const Json::Value& number) {
  const std::string text = vxtools::DocumentNumber(number);
  FUZZ_CHECK(!text.empty() && text.find('\n') == std::string::npos);
  const bool real = number.type() == Json::realValue;
  if (real) {
    const double value = number.asDouble();
    if (std::isnan(value)) {
      FUZZ_CHECK(text == "null");
      return;
    }
    if (std::isinf(value)) {
      FUZZ_CHECK(text == (value > 0 ? "1e+9999" : "-1e+9999"));
      return;
    }
    // A real always shows a point or an exponent, so it reads back as a real.
    FUZZ_CHECK(text.find_first_of(".e") != std::string::npos);
  }
  bool ok = false;
  const Json::Value back = Parse(text, &ok);
  FUZZ_CHECK(ok && back.isNumeric());
  if (real)
    FUZZ_CHECK(back.asDouble() == number.asDouble());
  else if (number.isUInt64() && !number.isInt64())
    FUZZ_CHECK(back.asLargestUInt() == number.asLargestUInt());
  else
    FUZZ_CHECK(back.asLargestInt() == number.asLargestInt());
}

void CheckNode(const Json::Value& node) {
  for (const std::string& key : node.getMemberNames()) {
    const Json::Value& member = node[key];
    if (member.isObject()) {
      CheckNode(member);
    } else if (member.isString()) {
      CheckText(member.asString());
    } else {
      FUZZ_CHECK(member.isNumeric());
      CheckNumber(member);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const vxtools::RecordLayout* layout = vxtools::FindRecord(data[0] % vxtools::kRecordCount);
  FUZZ_CHECK(layout != nullptr);
  std::vector<unsigned char> record(layout->size, 0);
  std::memcpy(record.data(), data + 1, std::min<size_t>(size - 1, layout->size));

  const Json::Value node = vxtools::ReadRecord(*layout, record.data());
  FUZZ_CHECK(node.isObject());
  CheckNode(node);

  const std::string line = Json::writeString(vxtools::OneLineWriterSettings(), node);
  FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
  bool ok = false;
  const Json::Value back = Parse(line, &ok);
  FUZZ_CHECK(ok && back.isObject() && back.getMemberNames() == node.getMemberNames());

  CheckText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
