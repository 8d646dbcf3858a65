/*
 * Scans the JSON once from left to right and builds a new string. Quoted strings are copied whole,
 * so a number inside one is never touched, and number tokens are cut out and judged with strtod.
 * Just the two exact spellings of the infinities are rewritten, while a refusal stops at the first
 * bad number with a message placed by Where.
 */
#include "records/infinite_numbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vxtools {
namespace {

// "line L, column C" of the byte at `offset`, as the parser counts them.
std::string Where(const std::string& json, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (json[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// True for a number token whose digits before any exponent are not all 0.
bool HasNonZeroDigit(const std::string& token) {
  // Digits of the exponent do not count: 0e5 is a true zero, while 1e-400 has a 1 and so has lost
  // its value.
  for (char c : token) {
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

}  // namespace

std::string SpellInfiniteNumbers(const std::string& json, std::string* error) {
  std::string out;
  out.reserve(json.size());
  size_t i = 0;
  while (i < json.size()) {
    const char c = json[i];
    if (c == '"') {
      // Copy the string, escapes included, up to its closing quote.
      size_t end = i + 1;
      while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
      // A backslash as the last byte steps past the text, so the end of an unterminated string is
      // brought back to the text's end.
      end = end < json.size() ? end + 1 : json.size();
      out.append(json, i, end - i);
      i = end;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i + 1;
      // strchr also finds the terminating zero of its set, so a zero byte needs its own test to
      // end the token.
      while (end < json.size() && json[end] != '\0' && std::strchr("0123456789+-.eE", json[end]))
        ++end;
      const std::string token = json.substr(i, end - i);
      char* stop = nullptr;
      const double value = std::strtod(token.c_str(), &stop);
      // A token that strtod does not consume whole, such as 1-2, is copied unchanged.
      const bool number = *stop == '\0' && stop != token.c_str();
      if (number && (token == "1e+9999" || token == "-1e+9999")) {
        out += value < 0 ? "-Infinity" : "Infinity";
      } else if (error && number && std::isinf(value)) {
        *error = Where(json, i) + ": " + token +
                 " is out of range for a 32-bit float (1e+9999 and -1e+9999 stand for the "
                 "infinities)";
        return std::string();
      } else if (error && number && value == 0 && HasNonZeroDigit(token)) {
        *error = Where(json, i) + ": " + token +
                 " is too small for a 32-bit float and would be stored as 0";
        return std::string();
      } else {
        out += token;
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace vxtools
