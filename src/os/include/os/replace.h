// The steps of writing a file whole: a new file of a unique name beside the
// destination, synced, then put in the destination's place in one step.
#ifndef VXPNG_OS_REPLACE_H
#define VXPNG_OS_REPLACE_H

#include <cstdio>
#include <string>

namespace vxtools {

// Creates a new file named *path with its last six characters ("XXXXXX")
// made unique, with the mode of `like` when that is a regular file (the
// file that will replace it; a symbolic link there is not followed), else
// that of any new file (0666 less the umask), and returns a descriptor open
// for reading and writing; -1 with errno set. Systems without such modes
// leave the mode alone.
int CreateUniqueFile(std::string* path, const std::string& like);

// A binary stream that owns fd; nullptr with errno set.
FILE* WriteStream(int fd, const char* mode);

// Closes a descriptor that no stream owns.
void CloseDescriptor(int fd);

// Puts the stream's written bytes on the disk; false with errno set.
bool SyncStream(FILE* stream);

// Puts `from` in the place of `to` in one step, replacing a file there;
// false with errno set.
bool MoveIntoPlace(const std::string& from, const std::string& to);

// Makes a completed replacement in the directory durable, where the system
// needs that; failures change nothing and are not reported.
void SyncDirectory(const std::string& dir);

}  // namespace vxtools

#endif  // VXPNG_OS_REPLACE_H
