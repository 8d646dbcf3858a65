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
  // Flushes, syncs and closes the temporary file and renames it onto the
  // destination.
  bool Commit(std::string* error);
  // The errno of the last failed step (0 when none failed).
  int error_number() const { return errno_; }

 private:
  void Discard();

  std::string path_;
  std::string temp_path_;
  FILE* stream_ = nullptr;
  int errno_ = 0;
};

}  // namespace vxtools

#endif  // VXPNG_ATOMIC_FILE_H
