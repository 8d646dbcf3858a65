// A growing malloc'd byte buffer, for the writer's in-memory datastream and
// its compressed parts.
#ifndef VXPNG_OUT_BUFFER_H
#define VXPNG_OUT_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "png_bytes.h"

namespace vxpng {

struct out_buffer {
    unsigned char *data = nullptr;
    size_t size = 0, cap = 0;
    out_buffer() = default;
    out_buffer(const out_buffer &) = delete;
    out_buffer &operator=(const out_buffer &) = delete;
    ~out_buffer() { std::free(data); }
    friend void swap(out_buffer &a, out_buffer &b)
    {
        std::swap(a.data, b.data);
        std::swap(a.size, b.size);
        std::swap(a.cap, b.cap);
    }
    // Makes room for more bytes after size; false when out of memory.
    bool reserve(size_t more)
    {
        if (cap - size >= more) return true;
        const size_t want = std::max(cap * 2, size + more);
        auto *grown = static_cast<unsigned char *>(std::realloc(data, want));
        if (!grown) return false;
        data = grown;
        cap = want;
        return true;
    }
    bool append(const void *p, size_t n)
    {
        if (!n) return true;
        if (!reserve(n)) return false;
        std::memcpy(data + size, p, n);
        size += n;
        return true;
    }
    bool chunk(const char *type, const unsigned char *bytes, size_t n)
    {
        return write_chunk([this](const unsigned char *p, size_t k) { return append(p, k); }, type,
                           {{bytes, n}});
    }
};

} // namespace vxpng

#endif
