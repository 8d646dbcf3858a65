// vxpng prints an infinite float as 1e+9999 or -1e+9999, numbers that this
// JsonCpp refuses as too large for a double when reading them back.
#ifndef VXPNG_INFINITE_NUMBERS_H
#define VXPNG_INFINITE_NUMBERS_H

#include <string>

namespace vxtools {

// The JSON text with the infinities vxpng prints, 1e+9999 and -1e+9999 as
// numbers outside strings, spelled Infinity and -Infinity instead, which
// JsonCpp reads as ±inf with allowSpecialFloats. Everything else is left as
// it is.
//
// With `error`, a number no double holds is refused there: one that
// overflows (1e999999999, 1e400: no infinity but the two printed forms is
// taken from an overflow) or a non-zero one that underflows to 0 (1e-400).
// *error then says where and what, and the text returned is empty.
// Without it, such numbers are left for the parser to refuse.
std::string SpellInfiniteNumbers(const std::string& json, std::string* error = nullptr);

}  // namespace vxtools

#endif  // VXPNG_INFINITE_NUMBERS_H
