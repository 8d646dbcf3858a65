// POSIX files by name (calls macOS has too).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"

#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

namespace vxtools {

namespace {

// The open(2) flags of an fopen mode that writes; -1 for a mode that only
// reads (or is none fopen knows).
int WriteFlags(const char* mode) {
  int flags;
  switch (mode[0]) {
    case 'w':
      flags = O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = O_CREAT | O_APPEND;
      break;
    case 'r':
      flags = 0;
      break;
    default:
      return -1;
  }
  // Other letters, such as "b", change nothing: "wbx" gives O_CREAT, O_TRUNC, O_EXCL and O_WRONLY.
  bool update = false;
  for (const char* c = mode + 1; *c; ++c) {
    if (*c == '+') update = true;
    if (*c == 'x') flags |= O_EXCL;
    if (*c == 'e') flags |= O_CLOEXEC;
  }
  // Plain "r" gives -1 and is left to fopen. "r+" goes on, and as it lacks O_CREAT it needs an
  // existing file.
  if (mode[0] == 'r' && !update) return -1;
  return flags | (update ? O_RDWR : O_WRONLY);
}

}  // namespace

// A mode that writes refuses a path whose last part is a symbolic link, through O_NOFOLLOW.
// Reading goes through fopen, which follows links.
FILE* OpenFile(const std::string& path, const char* mode) {
  const int flags = WriteFlags(mode);
  if (flags < 0) return std::fopen(path.c_str(), mode);
  // The mode fopen would create a file with, before the umask.
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, mode);
  if (!stream) {
    // close may change errno, so the reason for fdopen's failure is kept for the caller.
    const int e = errno;
    close(fd);
    errno = e;
  }
  return stream;
}

PathKind KindOf(const std::string& path, bool follow_links) {
  struct stat st;
  // Any failure of stat or lstat counts as missing, a directory without search permission
  // included. kLink can come up only when follow_links is false.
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
  // Device and inode together identify a file, so two hard links, or a symbolic link and its
  // target, are the same.
  return a_st.st_dev == b_st.st_dev && a_st.st_ino == b_st.st_ino;
}

bool IsRegularStream(FILE* stream) {
  struct stat st;
  return fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode);
}

bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp->size = static_cast<unsigned long long>(st.st_size);
#if defined(__APPLE__)
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  // The cast comes first so that the product is worked out in 64 bits; 1.5 s becomes 1500000000.
  stamp->mtime_ns = static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  return true;
}

// A file that no one may write is refused even where the process could
// write it anyway (as root), as rm(1) asks before removing one.
bool CanWrite(const std::string& path) {
  struct stat st;
  if (access(path.c_str(), W_OK) != 0 || stat(path.c_str(), &st) != 0) return false;
  // One write bit, for owner, group or others, is enough. Otherwise errno is set by hand, because
  // no call has failed.
  if ((st.st_mode & 0222) != 0) return true;
  errno = EACCES;
  return false;
}

bool LinkFile(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool ReadWholeFile(const std::string& path, std::string* bytes, bool* opened) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (opened) *opened = fd >= 0;
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return false;
  }
  bytes->clear();
  // The size is just a hint: reading goes on to the end of input, so a pipe or a growing file is
  // read too.
  if (S_ISREG(st.st_mode) && st.st_size > 0) bytes->reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read broken off by a signal before it got data is tried again.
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
