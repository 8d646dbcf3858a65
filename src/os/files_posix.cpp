// POSIX files by name (calls macOS has too).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"

#ifndef O_NOCTTY
// Where the system lacks the flag, zero drops out of the OR in ReadWholeFile.
#define O_NOCTTY 0
#endif

namespace vxtools {

FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

PathKind KindOf(const std::string& path, bool follow_links) {
  struct stat st;
  // A link whose target is gone is kMissing when links are followed, but kLink when they are not.
  if ((follow_links ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
    return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kRegular;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  return PathKind::kOther;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat a_st, b_st;
  if (stat(a.c_str(), &a_st) != 0 || stat(b.c_str(), &b_st) != 0) return false;
  // Inode numbers repeat across file systems, so the device must match too.
  return a_st.st_dev == b_st.st_dev && a_st.st_ino == b_st.st_ino;
}

bool IsRegularStream(FILE* stream) {
  struct stat st;
  return fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool ReadWholeFile(const std::string& path, std::string* bytes, bool* opened) {
  // O_NOCTTY keeps a terminal named by path from becoming the controlling terminal.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (opened) *opened = fd >= 0;
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // close may change errno, so the first failure is saved around it here and below.
    const int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  // A directory opens for reading without error, so it is refused here, with *opened already true.
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return false;
  }
  bytes->clear();
  // The size is only a hint to save reallocations. The loop reads to the end whatever it says, so
  // pipes and growing files come whole.
  if (S_ISREG(st.st_mode) && st.st_size > 0) bytes->reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal arrived before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      const int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace vxtools
