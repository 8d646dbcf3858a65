// Windows steps of writing a file whole. The new file is created with
// CREATE_NEW under a random name; the replacement is MoveFileExW with
// MOVEFILE_REPLACE_EXISTING, which the system does in one step on one
// volume. Files carry no POSIX mode: a read-only destination is refused by
// the system, not replaced.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "os/replace.h"
#include "unique_name.h"
#include "wide.h"

namespace vxtools {

int CreateUniqueFile(std::string* path, const std::string&) {
  return CreateUnderUniqueName(path, [](const std::string& name) {
    std::wstring wide;
    if (!ToWide(name, &wide)) return -1;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
        errno = EEXIST;
      } else {
        SetErrnoFromSystem();
      }
      return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
      const int e = errno;
      CloseHandle(handle);
      DeleteFileW(wide.c_str());
      errno = e;
    }
    return fd;
  });
}

FILE* WriteStream(int fd, const char* mode) { return _fdopen(fd, mode); }

void CloseDescriptor(int fd) { _close(fd); }

bool SyncStream(FILE* stream) { return _commit(_fileno(stream)) == 0; }

bool MoveIntoPlace(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  if (!ToWide(from, &wide_from) || !ToWide(to, &wide_to)) return false;
  if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  SetErrnoFromSystem();
  // The system refuses a directory in the way as it would a locked file:
  // say which it is, as POSIX does.
  const DWORD attributes = GetFileAttributesW(wide_to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    errno = EISDIR;
  return false;
}

// MOVEFILE_WRITE_THROUGH has already made the replacement durable.
void SyncDirectory(const std::string&) {}

}  // namespace vxtools
