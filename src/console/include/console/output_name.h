// Names of the output files, made from the input path as given.
#ifndef VXPNG_OUTPUT_NAME_H
#define VXPNG_OUTPUT_NAME_H

#include <string>

namespace vxtools {

// The path cut before its last "." (anywhere in it, a directory name
// included), or the whole path when it holds none.
std::string OutputBaseName(const std::string& path);

}  // namespace vxtools

#endif  // VXPNG_OUTPUT_NAME_H
