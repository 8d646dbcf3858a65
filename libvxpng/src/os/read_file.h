// The library's reads of a named file, over the system's own calls. Paths
// are UTF-8. A file is opened without blocking (a FIFO or a device at the
// path must not stall the caller) and read at an offset without moving the
// position a stream over the same descriptor reads from.
#ifndef VXPNG_OS_READ_FILE_H
#define VXPNG_OS_READ_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vxpng {
namespace os {

enum class file_kind { regular, directory, other };

// A descriptor open for reading, or -1 with errno set (EISDIR for a
// directory where the system cannot open one).
int open_read(const char *path);

// The kind and size of an open file; false with errno set.
bool describe(int fd, file_kind *kind, uint64_t *size);

// Up to n bytes at offset: the count read, 0 at the end, -1 with errno set.
long read_at(int fd, unsigned char *buf, size_t n, uint64_t offset);

// A binary stream over fd, which it then owns; nullptr with errno set.
FILE *read_stream(int fd);

void close_file(int fd);

} // namespace os
} // namespace vxpng

#endif
