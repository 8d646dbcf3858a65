// Windows reads of a named file: wide paths, binary descriptors.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "read_file.h"
#include "vxpng_windows/text.h"

namespace vxpng {
namespace os {

int open_read(const char *path)
{
    std::wstring wide;
    if (!windows::utf8_to_wide(path, strlen(path), &wide)) return -1;
    const int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0 && errno == EACCES) {
        // The system refuses to open a directory; say what it is.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
    }
    return fd;
}

bool describe(int fd, file_kind *kind, uint64_t *size)
{
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return false;
    const unsigned type = st.st_mode & _S_IFMT;
    *kind = type == _S_IFREG   ? file_kind::regular
            : type == _S_IFDIR ? file_kind::directory
                               : file_kind::other;
    *size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    return true;
}

// A positioned read moves the file pointer of a synchronous handle, which a
// stream over the same descriptor reads from: it is put back.
long read_at(int fd, unsigned char *buf, size_t n, uint64_t offset)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
        errno = windows::errno_of(GetLastError());
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    const DWORD want = n > 0x40000000u ? 0x40000000u : DWORD(n);
    DWORD got = 0;
    const BOOL ok = ReadFile(handle, buf, want, &got, &at);
    const DWORD error = ok ? 0 : GetLastError();
    SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
    if (!ok && error != ERROR_HANDLE_EOF) {
        errno = windows::errno_of(error);
        return -1;
    }
    return long(got);
}

FILE *read_stream(int fd) { return _fdopen(fd, "rb"); }

void close_file(int fd) { _close(fd); }

} // namespace os
} // namespace vxpng
