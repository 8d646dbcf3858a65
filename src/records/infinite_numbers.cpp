/*
 * Copies the JSON text in one pass, taking strings whole and number tokens whole, and replaces
 * just the tokens that strtod turns into an infinity.
 */
#include "records/infinite_numbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vxtools {

std::string SpellInfiniteNumbers(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (c == '"') {
      // Copy the string, escapes included, up to its closing quote.
      size_t end = i + 1;
      while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
      // An unterminated string, or a final backslash that pushed end past the text, is cut to the
      // text's length.
      end = end < json.size() ? end + 1 : json.size();
      out.append(json, i, end - i);
      i = end;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i + 1;
      // strchr also matches the terminating zero, so a zero byte is tested first.
      while (end < json.size() && json[end] != '\0' && std::strchr("0123456789+-.eE", json[end]))
        ++end;
      const std::string token = json.substr(i, end - i);
      char* stop = nullptr;
      const double value = std::strtod(token.c_str(), &stop);
      if (*stop == '\0' && std::isinf(value))
        out += value < 0 ? "-Infinity" : "Infinity";
      else
        out += token;
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace vxtools
