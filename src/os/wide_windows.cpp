/*
 * Converts names between UTF-8 and UTF-16 and translates Windows error codes to errno for the
 * other Windows sources. Each conversion calls the system twice, first for the length and then to
 * fill a buffer of that size.
 */
#include <windows.h>

#include <cerrno>

#include "wide.h"

namespace vxtools {

bool ToWide(const std::string& text, std::wstring* wide) {
  wide->clear();
  // The system call treats a zero length as an error, so empty text is answered here.
  if (text.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    errno = EINVAL;
    return false;
  }
  wide->resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      &(*wide)[0], n);
  return true;
}

std::string FromWide(const wchar_t* wide) {
  // Length -1 means up to the null, which n then counts: L"ab" gives 3, and the text is cut back
  // to 2. An n of 1 is an empty string and 0 a failure; both return empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
  text.resize(static_cast<size_t>(n - 1));
  return text;
}

// Call this before any other system call can replace the last error. Codes not listed become EIO,
// so a failure still leaves errno nonzero.
void SetErrnoFromSystem() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    default:
      errno = EIO;
  }
}

}  // namespace vxtools
