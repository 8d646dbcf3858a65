#include "records/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vxtools {
namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a new file gets from open(2): 0666 less the umask.
mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
  temp_path_.clear();
}

bool AtomicFile::Open(std::string* error) {
  Discard();
  // The name is held before the file exists, so that nothing needs memory
  // between creating the file and owning it: from then on Discard removes it
  // on every path, an exception's included.
  temp_path_ = DirectoryOf(path_) + "/." + BaseNameOf(path_) + ".XXXXXX";
  int fd = mkstemp(&temp_path_[0]);
  if (fd < 0) {
    errno_ = errno;
    temp_path_.clear();
    *error = Failure("cannot create a temporary file in", DirectoryOf(path_), errno_);
    return false;
  }
  struct stat st;
  mode_t mode =
      stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : CreationMode();
  if (fchmod(fd, mode) != 0) {
    errno_ = errno;
    close(fd);
    *error = Failure("cannot set the mode of", temp_path_, errno_);
    Discard();
    return false;
  }
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    errno_ = errno;
    close(fd);
    *error = Failure("cannot open", temp_path_, errno_);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (!stream_) {
    *error = "no file open for " + path_;
    return false;
  }
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
    errno_ = errno;
    *error = Failure("cannot write", temp_path_, errno_);
    Discard();
    return false;
  }
  if (fsync(fileno(stream_)) != 0) {
    errno_ = errno;
    *error = Failure("cannot sync", temp_path_, errno_);
    Discard();
    return false;
  }
  FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) {
    errno_ = errno;
    *error = Failure("cannot close", temp_path_, errno_);
    Discard();
    return false;
  }
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    errno_ = errno;
    *error = Failure("cannot replace", path_, errno_);
    Discard();
    return false;
  }
  temp_path_.clear();
  // Make the rename itself durable; the file is in place either way.
  int dir = open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace vxtools
