// The POSIX calls the tests use to lay out files, on Windows too (where a
// directory's mode is ignored). Tests that need POSIX itself (modes,
// symbolic links, FIFOs, devices, shells) are left out there.
#ifndef VXPNG_TEST_POSIX_COMPAT_H
#define VXPNG_TEST_POSIX_COMPAT_H

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
inline int mkdir(const char* path, int) { return _mkdir(path); }
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#endif  // VXPNG_TEST_POSIX_COMPAT_H
