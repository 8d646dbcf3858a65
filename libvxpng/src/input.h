// Where the loaders read a datastream from: an open FILE, or a caller's
// buffer read in place.
#ifndef VXPNG_INPUT_H
#define VXPNG_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vxpng {

// A datastream read in order, from its start, with forward skips.
struct input {
    // Reads up to n bytes into dest: the count read, short at the end of the
    // data or when a read failed (failed() then tells).
    virtual size_t read(void *dest, size_t n) = 0;
    // True once a read failed for another reason than the end of the data.
    virtual bool failed() const = 0;
    // Back to the first byte, with failed() cleared; false when the input
    // cannot be positioned.
    virtual bool rewind() = 0;
    // Passes over the next n bytes without reading them; false when the
    // input cannot be positioned. Skipping past the end is not an error:
    // the next read comes back short.
    virtual bool skip(uint64_t n) = 0;
    // The next n bytes where they already lie in memory, consumed as by
    // read; null when they do not (nothing is consumed then).
    virtual const unsigned char *view(size_t n) = 0;

protected:
    ~input() = default;
};

struct file_input final : input {
    FILE *file;
    explicit file_input(FILE *f) : file(f) {}
    size_t read(void *dest, size_t n) override;
    bool failed() const override;
    bool rewind() override;
    bool skip(uint64_t n) override;
    const unsigned char *view(size_t) override { return nullptr; }
};

struct memory_input final : input {
    const unsigned char *data;
    size_t size;
    size_t at = 0;
    memory_input(const void *d, size_t n) : data(static_cast<const unsigned char *>(d)), size(n) {}
    size_t read(void *dest, size_t n) override;
    bool failed() const override { return false; }
    bool rewind() override
    {
        at = 0;
        return true;
    }
    bool skip(uint64_t n) override;
    const unsigned char *view(size_t n) override;
};

} // namespace vxpng

#endif
