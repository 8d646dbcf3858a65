#include "records/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "os/files.h"
#include "os/replace.h"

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

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_path_.empty()) RemoveFile(temp_path_);
  temp_path_.clear();
}

bool AtomicFile::Open(std::string* error) {
  Discard();
  // The name is held before the file exists, so that nothing needs memory
  // between creating the file and owning it: from then on Discard removes it
  // on every path, an exception's included.
  temp_path_ = DirectoryOf(path_) + "/." + BaseNameOf(path_) + ".XXXXXX";
  int fd = CreateUniqueFile(&temp_path_, path_);
  if (fd < 0) {
    errno_ = errno;
    temp_path_.clear();
    *error = Failure("cannot create a temporary file in", DirectoryOf(path_), errno_);
    return false;
  }
  stream_ = WriteStream(fd, "w+b");
  if (!stream_) {
    errno_ = errno;
    CloseDescriptor(fd);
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
  if (!SyncStream(stream_)) {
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
  if (!MoveIntoPlace(temp_path_, path_)) {
    errno_ = errno;
    *error = Failure("cannot replace", path_, errno_);
    Discard();
    return false;
  }
  temp_path_.clear();
  // Make the rename itself durable; the file is in place either way.
  SyncDirectory(DirectoryOf(path_));
  return true;
}

}  // namespace vxtools
