/*
 * Gives single values the document's own form: DocumentNumber, and ShownText for non-ASCII bytes,
 * go through the one-line JSON writer, so they share its escaping and number format.
 */
#include "records/document_text.h"

#include <json/reader.h>

#include <memory>

namespace vxtools {

const Json::StreamWriterBuilder& DocumentWriterSettings() {
  static const Json::StreamWriterBuilder builder;
  return builder;
}

const Json::StreamWriterBuilder& OneLineWriterSettings() {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    // An empty indentation makes JsonCpp drop the line breaks and the spaces around colons.
    b["indentation"] = "";
    return b;
  }();
  return builder;
}

std::string ShownText(const std::string& bytes) {
  // ASCII passes through the writer's escapes unchanged.
  bool ascii = true;
  // Reading the bytes as unsigned matters: as signed chars, values from 0x80 up would be negative
  // and pass as ASCII.
  for (unsigned char c : bytes) ascii = ascii && c < 0x80;
  if (ascii) return bytes;

  // Anything else takes the round trip a reader of the document takes.
  const std::string quoted = Json::writeString(OneLineWriterSettings(), Json::Value(bytes));
  static const Json::CharReaderBuilder reader_settings;
  std::unique_ptr<Json::CharReader> reader(reader_settings.newCharReader());
  Json::Value back;
  std::string errors;
  if (!reader->parse(quoted.data(), quoted.data() + quoted.size(), &back, &errors) ||
      !back.isString())
    return std::string();
  return back.asString();
}

std::string DocumentNumber(const Json::Value& number) {
  return Json::writeString(OneLineWriterSettings(), number);
}

}  // namespace vxtools
