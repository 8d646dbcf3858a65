// POSIX steps of writing a file whole (calls macOS has too).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "os/replace.h"

namespace vxtools {
namespace {

// The mode a new file gets from open(2): 0666 less the umask.
mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int CreateUniqueFile(std::string* path) { return mkstemp(&(*path)[0]); }

bool SetModeLike(int fd, const std::string& like) {
  struct stat st;
  mode_t mode =
      stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : CreationMode();
  return fchmod(fd, mode) == 0;
}

FILE* WriteStream(int fd, const char* mode) { return fdopen(fd, mode); }

void CloseDescriptor(int fd) { close(fd); }

bool SyncStream(FILE* stream) { return fsync(fileno(stream)) == 0; }

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace vxtools
