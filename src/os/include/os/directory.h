// The names in a directory.
#ifndef VXPNG_OS_DIRECTORY_H
#define VXPNG_OS_DIRECTORY_H

#include <string>
#include <vector>

namespace vxtools {

struct DirectoryEntry {
  std::string name;      // UTF-8, without the directory
  bool regular = false;  // known to be a regular file (else: look at it)
};

// Every entry but "." and ".."; false with errno set.
bool ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries);

}  // namespace vxtools

#endif  // VXPNG_OS_DIRECTORY_H
