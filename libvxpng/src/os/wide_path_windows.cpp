/*
 * Converts UTF-8 paths in two passes, one to measure and one to fill, and folds Windows error
 * codes into the nearest errno values.
 */
#include <windows.h>

#include <cerrno>

#include "wide_path.h"

namespace vxpng {
namespace os {

bool wide_path(const char *path, std::wstring *wide)
{
    wide->clear();
    if (!*path) return true;
    // Length -1 makes the count include the terminator: "a.png" gives n = 6. Invalid UTF-8 gives
    // 0.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return false;
    }
    wide->resize(size_t(n));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &(*wide)[0], n);
    // Drops the terminator the second pass wrote, so size() is 5 for "a.png".
    wide->resize(size_t(n - 1));
    return true;
}

int errno_of(unsigned long windows_error)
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
    // Codes without a case above become a general I/O error.
    default: return EIO;
    }
}

} // namespace os
} // namespace vxpng
