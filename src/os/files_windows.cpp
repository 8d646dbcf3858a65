// Windows files by name: wide paths at the system calls, binary streams.
// A reparse point (a symbolic link or a junction) is what POSIX calls a
// symbolic link.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "os/files.h"
#include "wide.h"

namespace vxtools {

FILE* OpenFile(const std::string& path, const char* mode) {
  std::wstring wide_path, wide_mode;
  if (!ToWide(path, &wide_path)) return nullptr;
  std::string binary = mode;
  if (binary.find('b') == std::string::npos) binary += 'b';
  ToWide(binary, &wide_mode);
  // A mode that writes refuses a reparse point at the path, as POSIX refuses
  // a symbolic link there. Windows has no open flag for it, so the look
  // comes first; creating such links takes a privilege there.
  const bool writes = binary[0] != 'r' || binary.find('+') != std::string::npos;
  if (writes && KindOf(path, false) == PathKind::kLink) {
    errno = ELOOP;
    return nullptr;
  }
  FILE* stream = _wfopen(wide_path.c_str(), wide_mode.c_str());
  // The system refuses to open a directory; say what it is.
  if (!stream && errno == EACCES && KindOf(path, true) == PathKind::kDirectory) errno = EISDIR;
  return stream;
}

PathKind KindOf(const std::string& path, bool follow_links) {
  std::wstring wide;
  if (!ToWide(path, &wide)) return PathKind::kMissing;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    SetErrnoFromSystem();
    return PathKind::kMissing;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (!follow_links) return PathKind::kLink;
    // What it points to: opening follows the link.
    HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info);
    if (!ok) SetErrnoFromSystem();
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!ok) return PathKind::kMissing;
    attributes = info.dwFileAttributes;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return PathKind::kRegular;
}

namespace {

// The volume and index that name a file, from a handle opened without
// asking for any access (so that it opens whatever else has it open).
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  std::wstring wide;
  if (!ToWide(path, &wide)) return false;
  HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = GetFileInformationByHandle(handle, info);
  CloseHandle(handle);
  return ok != 0;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION a_info, b_info;
  if (!FileIdentity(a, &a_info) || !FileIdentity(b, &b_info)) return false;
  return a_info.dwVolumeSerialNumber == b_info.dwVolumeSerialNumber &&
         a_info.nFileIndexHigh == b_info.nFileIndexHigh &&
         a_info.nFileIndexLow == b_info.nFileIndexLow;
}

bool IsRegularStream(FILE* stream) {
  struct _stat64 st;
  return _fstat64(_fileno(stream), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

bool StampOf(const std::string& path, FileStamp* stamp) {
  std::wstring wide;
  if (!ToWide(path, &wide)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    SetErrnoFromSystem();
    return false;
  }
  stamp->size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // 100 ns ticks since 1601 to nanoseconds since 1970.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  stamp->mtime_ns = (static_cast<long long>(ticks) - 116444736000000000LL) * 100;
  return true;
}

bool CanWrite(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, &wide)) return false;
  return _waccess(wide.c_str(), 2) == 0;
}

bool LinkFile(const std::string& existing, const std::string& link) {
  std::wstring wide_existing, wide_link;
  if (!ToWide(existing, &wide_existing) || !ToWide(link, &wide_link)) return false;
  if (CreateHardLinkW(wide_link.c_str(), wide_existing.c_str(), nullptr)) return true;
  SetErrnoFromSystem();
  return false;
}

bool RemoveFile(const std::string& path) {
  std::wstring wide;
  return ToWide(path, &wide) && _wunlink(wide.c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, bool* opened) {
  if (opened) *opened = false;
  if (KindOf(path, true) == PathKind::kDirectory) {
    errno = EISDIR;
    return false;
  }
  FILE* stream = OpenFile(path, "rb");
  if (!stream) return false;
  if (opened) *opened = true;
  bytes->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes->append(buffer, n);
  const bool failed = std::ferror(stream) != 0;
  const int e = errno;
  std::fclose(stream);
  if (failed) errno = e ? e : EIO;
  return !failed;
}

}  // namespace vxtools
