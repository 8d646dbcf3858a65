/*
 * Implements the stdio-backed and the in-memory input; the memory one keeps at no greater than
 * size, so size - at cannot wrap.
 */
#include "input.h"

#include <climits>
#include <cstring>

namespace vxpng {

size_t file_input::read(void *dest, size_t n) { return std::fread(dest, 1, n, file); }

bool file_input::failed() const { return std::ferror(file) != 0; }

bool file_input::rewind()
{
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    std::clearerr(file);
    return true;
}

bool file_input::skip(uint64_t n)
{
    return n <= uint64_t(LONG_MAX) && std::fseek(file, long(n), SEEK_CUR) == 0;
}

size_t memory_input::read(void *dest, size_t n)
{
    if (n > size - at) n = size - at;
    if (n) std::memcpy(dest, data + at, n);
    at += n;
    return n;
}

bool memory_input::skip(uint64_t n)
{
    // Compares before adding, so a huge n cannot overflow: with size 10 and at 4, skipping 100
    // stops at 10.
    at = n < size - at ? at + size_t(n) : size;
    return true;
}

const unsigned char *memory_input::view(size_t n)
{
    if (n > size - at) return nullptr;
    const unsigned char *p = data + at;
    at += n;
    return p;
}

} // namespace vxpng
