// Windows: UTF-8 text as the wide strings the system calls take, and errno
// for a Windows error code. Header-only, with no state: the library's and
// the tools' calls to the system each compile it in (target
// vxpng_windows_text), so both convert names and report errors one way
// without the tools reaching into the library.
#ifndef VXPNG_WINDOWS_TEXT_H
#define VXPNG_WINDOWS_TEXT_H

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>

namespace vxpng {
namespace windows {

// The size bytes at text as UTF-16; false with errno EINVAL when they are
// not valid UTF-8. Empty text gives an empty string.
inline bool utf8_to_wide(const char *text, size_t size, std::wstring *wide)
{
    wide->clear();
    if (size == 0) return true;
    if (size > size_t(INT_MAX)) {
        errno = EINVAL;
        return false;
    }
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, int(size), nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return false;
    }
    wide->resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, int(size), &(*wide)[0], n);
    return true;
}

// errno for a Windows error code (GetLastError()); EIO for any other.
inline int errno_of(unsigned long windows_error)
{
    switch (windows_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIRECTORY: return ENOTDIR;
    default: return EIO;
    }
}

} // namespace windows
} // namespace vxpng

#endif
