/*
 * Carries a file from temporary name to destination through Open, writes to the stream, then
 * Commit, which runs Finish itself when the caller has not. The state is held in stream_,
 * temp_path_ and finished_, and Discard resets all three, so a failed step and the destructor
 * clean up the same way. The errno of a failing step is saved before any cleanup call can change
 * it. RemoveLeftovers works apart from any object and finds old temporary files by the shape of
 * their names.
 */
#include "records/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "os/directory.h"
#include "os/files.h"
#include "os/replace.h"

namespace vxtools {

std::string DirectoryOf(const std::string& path) {
  // "a/b/c.png" gives "a/b" and "/c.png" gives "/", since an empty string would not name the root.
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Failure(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {}

AtomicFile::AtomicFile(std::string path, std::string tag)
    : path_(std::move(path)), tag_(std::move(tag)) {}

int RemoveLeftovers(const std::string& dir, const std::string& tag) {
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(dir, &entries)) return -1;
  // ".NAME.TAG.XXXXXX": a dot, a name, the tag between dots, six characters.
  const std::string infix = "." + tag + ".";
  int removed = 0;
  for (const DirectoryEntry& entry : entries) {
    const std::string& name = entry.name;
    // For the tag "t" the infix is ".t.", so the shortest match is 1 + 1 + 3 + 6 = 11 characters,
    // as in ".a.t.XXXXXX". The length test also keeps the subtraction below from wrapping around.
    if (name.size() < 1 + 1 + infix.size() + 6 || name[0] != '.') continue;
    if (name.compare(name.size() - 6 - infix.size(), infix.size(), infix) != 0) continue;
    if (RemoveFile(dir + "/" + name)) ++removed;
  }
  return removed;
}

AtomicFile::~AtomicFile() { Discard(); }

// Closes before removing, because Windows does not delete a file that is still open without
// sharing. It leaves errno_ alone, and calling it twice does no harm.
void AtomicFile::Discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  finished_ = false;
  if (!temp_path_.empty()) RemoveFile(temp_path_);
  temp_path_.clear();
}

bool AtomicFile::Open(std::string* error) {
  Discard();
  // The name is held before the file exists, so that nothing needs memory
  // between creating the file and owning it: from then on Discard removes it
  // on every path, an exception's included.
  temp_path_ =
      DirectoryOf(path_) + "/." + BaseNameOf(path_) + (tag_.empty() ? "" : "." + tag_) + ".XXXXXX";
  int fd = CreateUniqueFile(&temp_path_, path_);
  if (fd < 0) {
    errno_ = errno;
    // No file was created under this name, so Discard must not try to remove it.
    temp_path_.clear();
    *error = Failure("cannot create a temporary file in", DirectoryOf(path_), errno_);
    return false;
  }
  stream_ = WriteStream(fd, "w+b");
  if (!stream_) {
    errno_ = errno;
    // Without a stream nothing else owns the descriptor, and Discard closes only streams.
    CloseDescriptor(fd);
    *error = Failure("cannot open", temp_path_, errno_);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Finish(std::string* error) {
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
  // fclose gives up the stream even when it fails, so the pointer is dropped first; otherwise
  // Discard would close it a second time.
  stream_ = nullptr;
  if (std::fclose(stream) != 0) {
    errno_ = errno;
    *error = Failure("cannot close", temp_path_, errno_);
    Discard();
    return false;
  }
  finished_ = true;
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (!finished_ && !Finish(error)) return false;
  bool linked = false;
  if (!backup_.empty() && KindOf(backup_, false) == PathKind::kMissing) {
    linked = LinkFile(path_, backup_);
    // EEXIST means that another file took the backup name after the look above. It is kept as the
    // older original, and linked stays false.
    if (!linked && errno != EEXIST) {
      errno_ = errno;
      *error = Failure("cannot keep the original as", backup_, errno_);
      Discard();
      return false;
    }
  }
  if (!MoveIntoPlace(temp_path_, path_)) {
    errno_ = errno;
    // Only a link made by this call is undone; a backup that was there before stays.
    if (linked) RemoveFile(backup_);
    *error = Failure("cannot replace", path_, errno_);
    Discard();
    return false;
  }
  temp_path_.clear();
  finished_ = false;
  // Make the rename itself durable; the file is in place either way.
  if (sync_directory_) SyncDirectory(DirectoryOf(path_));
  return true;
}

}  // namespace vxtools
