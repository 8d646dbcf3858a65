// POSIX reads of a named file (calls macOS has too).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "read_file.h"

#ifndef O_NOCTTY
// Where the flag is missing, 0 leaves the OR in open_read unchanged.
#define O_NOCTTY 0
#endif

namespace vxpng {
namespace os {

// O_NONBLOCK lets the open of a FIFO without a writer return at once; O_CLOEXEC closes the
// descriptor on exec.
int open_read(const char *path) { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY); }

bool describe(int fd, file_kind *kind, uint64_t *size)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    *kind = S_ISREG(st.st_mode)   ? file_kind::regular
            : S_ISDIR(st.st_mode) ? file_kind::directory
                                  : file_kind::other;
    *size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    return true;
}

long read_at(int fd, unsigned char *buf, size_t n, uint64_t offset)
{
    for (;;) {
        const ssize_t got = pread(fd, buf, n, static_cast<off_t>(offset));
        // A signal that arrives before any data is retried; a short count is returned as it is,
        // and fd_source::read_at loops for the rest.
        if (got < 0 && errno == EINTR) continue;
        return long(got);
    }
}

// When fdopen fails, fd stays open and is still the caller's to close.
FILE *read_stream(int fd) { return fdopen(fd, "rb"); }

void close_file(int fd) { close(fd); }

} // namespace os
} // namespace vxpng
