// The document's text forms, used by outputs beside the document.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/document_text.h"

namespace {

TEST(DocumentText, TextsReadBackAsTheDocumentShowsThem) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"plain, \"quoted\"\t\x01 \x7f/", "plain, \"quoted\"\t\x01 \x7f/"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},            // valid UTF-8 stays
      {"\xff", "\xef\xbf\xbd"},                  // a lone byte becomes U+FFFD
      {"a\xc3", "a\xef\xbf\xbd"},                // so does a cut sequence
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // beyond the BMP, via a surrogate pair
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vxtools::ShownText(c.bytes), c.shown) << c.bytes;
}

TEST(DocumentText, NumbersPrintAsInTheDocument) {
  EXPECT_EQ(vxtools::DocumentNumber(Json::Value(40.0)), "40.0");
  EXPECT_EQ(vxtools::DocumentNumber(Json::Value(double(0.1f))), "0.10000000149011612");
  EXPECT_EQ(vxtools::DocumentNumber(Json::Value(std::numeric_limits<double>::infinity())),
            "1e+9999");
  EXPECT_EQ(vxtools::DocumentNumber(Json::Value(std::nan(""))), "null");
  EXPECT_EQ(vxtools::DocumentNumber(Json::Value(-1)), "-1");
  EXPECT_EQ(vxtools::DocumentNumber(Json::Value(4294967295u)), "4294967295");
}

}  // namespace
