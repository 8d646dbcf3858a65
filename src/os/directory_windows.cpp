// Windows directory listing, by FindFirstFileW.
#include <windows.h>

#include <cerrno>

#include "os/directory.h"
#include "wide.h"

namespace vxtools {

bool ListDirectory(const std::string& dir, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  std::wstring pattern;
  if (!ToWide(dir, &pattern)) return false;
  // "C:\data" becomes the pattern "C:\data\*", while "C:\" gets no second separator. An empty dir
  // gives plain "*", the current directory.
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE handle = FindFirstFileW(pattern.c_str(), &found);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // no entry at all
    SetErrnoFromSystem();
    return false;
  }
  do {
    const std::wstring name = found.cFileName;
    // In a do-while, continue still evaluates the condition, so FindNextFileW moves on.
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry;
    entry.name = FromWide(found.cFileName);
    // A link carries the reparse attribute and so is not reported as known to be regular.
    entry.regular =
        !(found.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
    entries->push_back(std::move(entry));
  } while (FindNextFileW(handle, &found));
  // Read at once, since FindClose may replace the last error.
  const DWORD error = GetLastError();
  FindClose(handle);
  if (error != ERROR_NO_MORE_FILES) {
    // SetErrnoFromSystem reads the last error, so the loop's own code is put back first.
    SetLastError(error);
    SetErrnoFromSystem();
    return false;
  }
  return true;
}

}  // namespace vxtools
