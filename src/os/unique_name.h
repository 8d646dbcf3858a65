// The unique name of a new file, shared by every system's implementation.
#ifndef VXPNG_OS_UNIQUE_NAME_H
#define VXPNG_OS_UNIQUE_NAME_H

#include <functional>
#include <string>

namespace vxtools {

// Replaces the last six characters of *path ("XXXXXX") with random letters
// and calls create(*path) until it returns a descriptor, or fails with an
// errno other than EEXIST (name taken), or 100 names were taken; returns
// its result, -1 with errno set on failure.
int CreateUnderUniqueName(std::string* path, const std::function<int(const std::string&)>& create);

}  // namespace vxtools

#endif  // VXPNG_OS_UNIQUE_NAME_H
