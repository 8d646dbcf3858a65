// A fresh temporary directory, removed with everything in it at scope end.
#ifndef VXPNG_TEST_SCRATCH_DIR_H
#define VXPNG_TEST_SCRATCH_DIR_H

#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file at a UTF-8 path; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// bytes as the whole file at a UTF-8 path; a failure goes unreported.
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Names of the entries in a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

#endif  // VXPNG_TEST_SCRATCH_DIR_H
