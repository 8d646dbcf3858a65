#include "scan/input_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "os/directory.h"
#include "os/files.h"

namespace vxtools {

bool HasPngSuffix(const std::string& name) {
  if (name.size() < 4) return false;
  const char* s = name.c_str() + name.size() - 4;
  // Setting bit 0x20 folds ASCII case: 'P' is 0x50 and becomes 0x70, 'p'.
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
    ++from_line_;
    // No file name holds a NUL byte: the system would read the name up to it,
    // which is another file.
    if (path->find('\0') != std::string::npos) {
      from_error_ = "line " + std::to_string(from_line_) + " holds a NUL byte";
      from_ = nullptr;
      return false;
    }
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
  std::vector<DirectoryEntry> entries;
  if (!ListDirectory(dir, &entries)) {
    *error = std::string("cannot list directory: ") + std::strerror(errno);
    return false;
  }
  Level level;
  level.dir = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (DirectoryEntry& e : entries) {
    // Plain files that cannot be pictures are left out here already.
    if (e.regular && !HasPngSuffix(e.name)) continue;
    level.names.push_back(std::move(e.name));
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
      PathKind kind = KindOf(path, false);
      if (kind == PathKind::kMissing) {
        if (errno == ENOENT || errno == ENOTDIR) continue;  // gone since it was listed
        // A path the system cannot take (longer than it allows, say) is an
        // error row, never dropped.
        item->error = std::string("cannot examine path: ") + std::strerror(errno);
        item->path = std::move(path);
        return true;
      }
      if (kind == PathKind::kDirectory) {
        if (!Enter(path, &item->error)) {
          item->path = std::move(path);
          return true;
        }
        continue;
      }
      if (!HasPngSuffix(path)) continue;
      // A symbolic link counts by what it points to; links to directories
      // are not followed.
      if (kind == PathKind::kLink) kind = KindOf(path, true);
      if (kind != PathKind::kRegular) continue;
      item->path = std::move(path);
      return true;
    }
    std::string input;
    if (!NextInput(&input)) return false;
    if (KindOf(input, true) == PathKind::kDirectory) {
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
