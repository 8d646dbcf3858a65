// The text forms the document gives to record values, for outputs that
// show the same values outside the document: a scanner's JSON lines and CSV
// cells, and the Python binding's strings.
#ifndef VXPNG_DOCUMENT_TEXT_H
#define VXPNG_DOCUMENT_TEXT_H

#include <json/value.h>
#include <json/writer.h>

#include <string>

namespace vxtools {

// The writer settings of the document (JsonCpp's defaults), and the same on
// one line (no indentation, no spaces): reals with 17 significant digits,
// non-ASCII as \u escapes, invalid UTF-8 as U+FFFD.
const Json::StreamWriterBuilder& DocumentWriterSettings();
const Json::StreamWriterBuilder& OneLineWriterSettings();

// A record text (raw bytes from a text field) as the characters the
// document shows for it, in UTF-8: what a JSON parser reads back from the
// document. Bytes that are not valid UTF-8 become U+FFFD.
std::string ShownText(const std::string& bytes);

// A number exactly as the document prints it ("40.0", "0.10000000149011612",
// "1e+9999", "-1", "4294967295"; a NaN prints "null").
std::string DocumentNumber(const Json::Value& number);

}  // namespace vxtools

#endif  // VXPNG_DOCUMENT_TEXT_H
