// POSIX steps of writing a file whole (calls macOS has too).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "os/replace.h"

namespace vxtools {

// Created with the mode `like` has, or 0666 for a new destination, which
// the system lessens by the umask: the file is never open to more than its
// final mode, and the umask is never read by setting it, which would change
// it for every thread of the process for a moment.
int CreateUniqueFile(std::string* path, const std::string& like) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (path->size() < 6) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  const mode_t mode =
      stat(like.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 0666) : 0666;
  std::random_device device;
  std::mt19937 random(device() ^ static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = path->size() - 6; i < path->size(); ++i) path->at(i) = kLetters[random() % 62];
    const int fd = open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The exact mode of an existing destination (the umask may have taken bits
// from it at creation); a new destination keeps the mode it was created with.
bool SetModeLike(int fd, const std::string& like) {
  struct stat st;
  if (stat(like.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  return fchmod(fd, st.st_mode & 07777) == 0;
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
