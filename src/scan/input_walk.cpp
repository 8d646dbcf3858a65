#include "scan/input_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vxtools {

bool HasPngSuffix(const std::string& name) {
  if (name.size() < 4) return false;
  const char* s = name.c_str() + name.size() - 4;
  return s[0] == '.' && (s[1] | 0x20) == 'p' && (s[2] | 0x20) == 'n' && (s[3] | 0x20) == 'g';
}

InputWalk::InputWalk(std::vector<std::string> paths, FILE* from)
    : paths_(std::move(paths)), from_(from) {}

bool InputWalk::NextInput(std::string* path) {
  if (next_path_ < paths_.size()) {
    *path = paths_[next_path_++];
    return true;
  }
  while (from_) {
    path->clear();
    int c;
    while ((c = std::getc(from_)) != EOF && c != '\n') *path += static_cast<char>(c);
    if (c == EOF) {
      if (std::ferror(from_)) from_error_ = std::strerror(errno);
      from_ = nullptr;
      if (!from_error_.empty()) return false;
    }
    if (!path->empty()) return true;
  }
  return false;
}

bool InputWalk::Enter(const std::string& dir, std::string* error) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    *error = std::string("cannot list directory: ") + std::strerror(errno);
    return false;
  }
  Level level;
  level.dir = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  errno = 0;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // Plain files that cannot be pictures are left out here already.
    if (e->d_type == DT_REG && !HasPngSuffix(e->d_name)) continue;
    level.names.emplace_back(e->d_name);
    errno = 0;
  }
  const int read_errno = errno;
  closedir(d);
  if (read_errno != 0) {
    *error = std::string("cannot list directory: ") + std::strerror(read_errno);
    return false;
  }
  // std::string compares as unsigned bytes.
  std::sort(level.names.begin(), level.names.end());
  stack_.push_back(std::move(level));
  return true;
}

bool InputWalk::Next(WalkItem* item) {
  item->error.clear();
  for (;;) {
    while (!stack_.empty()) {
      Level& level = stack_.back();
      if (level.next == level.names.size()) {
        stack_.pop_back();
        continue;
      }
      std::string path = level.dir + level.names[level.next++];
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;  // gone since it was listed
      if (S_ISDIR(st.st_mode)) {
        if (!Enter(path, &item->error)) {
          item->path = std::move(path);
          return true;
        }
        continue;
      }
      if (!HasPngSuffix(path)) continue;
      // A symbolic link counts by what it points to; links to directories
      // are not followed.
      if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) continue;
      if (!S_ISREG(st.st_mode)) continue;
      item->path = std::move(path);
      return true;
    }
    std::string input;
    if (!NextInput(&input)) return false;
    struct stat st;
    if (stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (!Enter(input, &item->error)) {
        item->path = std::move(input);
        return true;
      }
      continue;
    }
    item->path = std::move(input);
    return true;
  }
}

}  // namespace vxtools
