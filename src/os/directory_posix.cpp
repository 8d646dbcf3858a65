// POSIX directory listing (calls macOS has too).
#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "os/directory.h"

namespace vxtools {

bool ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so errno
  // must be zero going into the call.
  errno = 0;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirectoryEntry entry;
    entry.name = e->d_name;
    // Some file systems report DT_UNKNOWN, which leaves this false.
    entry.regular = e->d_type == DT_REG;
    entries->push_back(std::move(entry));
    // Growing the vector may have touched errno.
    errno = 0;
  }
  // Kept because closedir may overwrite it.
  const int read_errno = errno;
  closedir(d);
  errno = read_errno;
  return read_errno == 0;
}

}  // namespace vxtools
