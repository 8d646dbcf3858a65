// Files by name, over the system's own calls. Paths are UTF-8; streams a
// tool opens are binary (no line-end translation on any system).
#ifndef VXPNG_OS_FILES_H
#define VXPNG_OS_FILES_H

#include <cstdio>
#include <string>

namespace vxtools {

// std::fopen for a UTF-8 path; nullptr with errno set. A mode that writes
// ("w", "a", "r+"...) never follows a symbolic link at path: such a path
// fails to open (ELOOP), so that a link planted at an output name cannot
// make a tool overwrite the file it points to. Links in the directories
// above are followed as usual.
FILE* OpenFile(const std::string& path, const char* mode);

enum class PathKind { kMissing, kRegular, kDirectory, kLink, kOther };

// What is at path; a symbolic link is kLink unless follow_links. kMissing
// with errno set when nothing can be seen there.
PathKind KindOf(const std::string& path, bool follow_links);

// True when the two paths name one file (the same path, or a link to it).
bool IsSameFile(const std::string& a, const std::string& b);

// True when the stream reads a regular file.
bool IsRegularStream(FILE* stream);

// Removes a file; false with errno set.
bool RemoveFile(const std::string& path);

// Reads a whole file (a pipe's too, to its end); false with errno set,
// EISDIR for a directory. `opened`, when given, tells whether the failure
// came after the file was opened (reading it) or before (opening it).
bool ReadWholeFile(const std::string& path, std::string* bytes, bool* opened = nullptr);

// A file's size and last modification time (nanoseconds since 1970, UTC),
// following links; false with errno set.
struct FileStamp {
  unsigned long long size = 0;
  long long mtime_ns = 0;
};
bool StampOf(const std::string& path, FileStamp* stamp);

// True when this process may write the file (its permission bits and the
// file system allow it) and it is not read-only for everyone; false with
// errno set (EACCES, EROFS).
bool CanWrite(const std::string& path);

// Gives the file at `existing` the further name `link` (a hard link), so
// that it stays there once `existing` is replaced; false with errno set
// (EEXIST when `link` exists).
bool LinkFile(const std::string& existing, const std::string& link);

}  // namespace vxtools

#endif  // VXPNG_OS_FILES_H
