// The scanner's inputs in order: the given paths, then the lines of the
// --from list; directories walked depth-first, each directory's entries in
// byte order of their names, taking regular files named *.png (any case).
// Lazy: one directory listing at a time is held, so memory does not grow
// with the number of files.
#ifndef VXPNG_SCAN_INPUT_WALK_H
#define VXPNG_SCAN_INPUT_WALK_H

#include <cstdio>
#include <string>
#include <vector>

namespace vxtools {

struct WalkItem {
  std::string path;
  std::string error;  // set for a directory that cannot be listed, or a
                      // listed path that cannot be examined (too long)
};

class InputWalk {
 public:
  // `from` is a list of paths, one per line, read after `paths` (may be
  // null). The walk does not close it.
  InputWalk(std::vector<std::string> paths, FILE* from);

  // The next file (or failed directory); false at the end. A path that does
  // not exist, or is not a directory, is given as it is for the scan to
  // report.
  bool Next(WalkItem* item);

  // Set when reading the --from list failed; the walk then ends.
  const std::string& from_error() const { return from_error_; }

 private:
  struct Level {
    std::string dir;
    std::vector<std::string> names;  // sorted
    size_t next = 0;
  };

  bool NextInput(std::string* path);
  // Pushes a level for `dir`; false (with the error) when it cannot be listed.
  bool Enter(const std::string& dir, std::string* error);

  std::vector<std::string> paths_;
  size_t next_path_ = 0;
  FILE* from_;
  std::string from_error_;
  size_t from_line_ = 0;
  std::vector<Level> stack_;
};

// True for a name ending in ".png", any case.
bool HasPngSuffix(const std::string& name);

}  // namespace vxtools

#endif  // VXPNG_SCAN_INPUT_WALK_H
