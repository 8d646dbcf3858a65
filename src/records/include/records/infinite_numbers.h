// vxpng prints an infinite float as 1e+9999 or -1e+9999, numbers that this
// JsonCpp refuses as too large for a double when reading them back.
#ifndef VXPNG_INFINITE_NUMBERS_H
#define VXPNG_INFINITE_NUMBERS_H

#include <string>

namespace vxtools {

// The JSON text with every number outside strings that overflows a double
// spelled Infinity or -Infinity instead, which JsonCpp reads as ±inf with
// allowSpecialFloats. Everything else is left as it is.
std::string SpellInfiniteNumbers(const std::string& json);

}  // namespace vxtools

#endif  // VXPNG_INFINITE_NUMBERS_H
