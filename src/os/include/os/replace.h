// The steps of writing a file whole: a new file of a unique name beside the
// destination, synced, then put in the destination's place in one step.
#ifndef VXPNG_OS_REPLACE_H
#define VXPNG_OS_REPLACE_H

#include <cstdio>
#include <string>

namespace vxtools {

// Creates a new file named *path with its last six characters ("XXXXXX")
// made unique, open to no more than the file that will replace `like`
// (0666 less the umask when `like` is no regular file), and returns a
// descriptor open for writing; -1 with errno set.
int CreateUniqueFile(std::string* path, const std::string& like);

// Gives the new file the mode of `like` when that is a regular file, else
// leaves it as created. Systems without such modes succeed at once.
bool SetModeLike(int fd, const std::string& like);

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
