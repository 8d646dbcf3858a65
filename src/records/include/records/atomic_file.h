// Writes a file all at once: the bytes go to a temporary file beside the
// destination, which is synced and renamed into place only when complete.
// A failure at any step leaves the destination as it was and removes the
// temporary file; the destination may be a file the caller has read.
#ifndef VXPNG_ATOMIC_FILE_H
#define VXPNG_ATOMIC_FILE_H

#include <cstdio>
#include <string>

namespace vxtools {

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  // The temporary file is named ".NAME.TAG.XXXXXX", so that a program can
  // recognise and remove what an interrupted run of its own left behind
  // (see RemoveLeftovers).
  AtomicFile(std::string path, std::string tag);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file in the destination's directory. Its mode is
  // the destination's when that exists, else 0666 less the umask.
  bool Open(std::string* error);
  // The temporary file's stream, valid between Open and Commit; open for
  // reading too, so that what was written can be checked before Commit.
  FILE* stream() const { return stream_; }
  // Flushes, syncs and closes the temporary file: all but the last step,
  // which Commit then takes. Optional; Commit does it when not done.
  bool Finish(std::string* error);
  // Flushes, syncs and closes the temporary file and renames it onto the
  // destination.
  bool Commit(std::string* error);
  // Before the rename, the destination as it was gets the further name
  // `path` (a hard link, no copy), unless a file of that name exists: the
  // oldest original is kept.
  void set_backup(std::string path) { backup_ = std::move(path); }
  // Whether Commit syncs the directory after the rename (default yes); a
  // batch may sync each directory once at its end instead.
  void set_sync_directory(bool sync) { sync_directory_ = sync; }
  // The errno of the last failed step (0 when none failed).
  int error_number() const { return errno_; }

 private:
  void Discard();

  std::string path_;
  std::string tag_;
  std::string temp_path_;
  std::string backup_;
  bool finished_ = false;
  bool sync_directory_ = true;
  FILE* stream_ = nullptr;
  int errno_ = 0;
};

// Removes the temporary files that AtomicFile objects with this tag left in
// `dir` when their process was killed. Returns the number removed, or -1
// with errno set when the directory cannot be listed.
int RemoveLeftovers(const std::string& dir, const std::string& tag);

// The directory part of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace vxtools

#endif  // VXPNG_ATOMIC_FILE_H
