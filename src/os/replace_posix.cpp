// POSIX steps of writing a file whole (calls macOS has too).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/replace.h"
#include "unique_name.h"

namespace vxtools {

// Created with at most the permissions of `like` (0666 for a new
// destination), which the system lessens by the umask, so the file is never
// open to more than its final mode; then given `like`'s exact mode. The
// umask is never read by setting it, which would change it for every thread
// of the process for a moment. A symbolic link at `like` is not looked
// through: the new file replaces the link, so it takes a new file's mode.
int CreateUniqueFile(std::string* path, const std::string& like) {
  struct stat st;
  const bool existing = lstat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const mode_t mode = existing ? (st.st_mode & 0666) : 0666;
  const int fd = CreateUnderUniqueName(path, [mode](const std::string& name) {
    return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  });
  if (fd < 0 || !existing || fchmod(fd, st.st_mode & 07777) == 0) return fd;
  const int e = errno;
  close(fd);
  unlink(path->c_str());
  errno = e;
  return -1;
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
