/*
 * Cuts a path by text search alone.
 */
#include "console/output_name.h"

namespace vxtools {

std::string OutputBaseName(const std::string& path) {
  size_t dot = path.rfind('.');
  // "a.b/c" gives "a"; ".png" gives an empty string.
  return dot == std::string::npos ? path : path.substr(0, dot);
}

}  // namespace vxtools
