// The library's loaders and its kind test, as the public entry points and
// the load flow (load_path.cpp) call them.
#ifndef VXPNG_LOADERS_H
#define VXPNG_LOADERS_H

#include <cstdint>
#include <cstdio>

#include "decode_path.h"
#include "input.h"
#include "map_memory.h"
#include "vxpng.h"

namespace vxpng {

// load_png_file with an explicit decoder choice (load.cpp); any_png also
// loads a PNG without vxHD (VXPNG_LOAD_ANY_PNG).
// The map goes where target says.
int load_image(input &in, const decode_choice &choice, png_file *png, bool any_png = false,
               const map_target &target = map_target{});
int load_image(FILE *stream, const decode_choice &choice, png_file *png, bool any_png = false);

// load_png_records (load_records.cpp), any_png as for load_image.
int load_records(input &in, png_file *png, bool any_png = false);
int load_records(FILE *stream, png_file *png, bool any_png = false);

// Reads up to n bytes at offset into buf: the count read (short at the end
// of the file), or -1 with errno set when a read failed.
struct byte_source {
    virtual long read_at(unsigned char *buf, size_t n, uint64_t offset) = 0;

protected:
    ~byte_source() = default;
};

// A byte source over an open descriptor, read with pread.
struct fd_source final : byte_source {
    int fd;
    explicit fd_source(int f) : fd(f) {}
    long read_at(unsigned char *buf, size_t n, uint64_t offset) override;
};

// A byte source over a buffer of size bytes.
struct memory_source final : byte_source {
    const unsigned char *data;
    size_t size;
    memory_source(const void *d, size_t n) : data(static_cast<const unsigned char *>(d)), size(n) {}
    long read_at(unsigned char *buf, size_t n, uint64_t offset) override;
};

// The kind test of is_vxpng over size bytes (probe.cpp): VXPNG_OK for a
// PNG with a well-formed vxHD before its first IDAT, VXPNG_EPNG for no PNG
// at all, VXPNG_EHEADER for a PNG without such a vxHD, or VXPNG_EREAD with
// *errnum set when a read failed.
int probe(byte_source &source, uint64_t size, int *errnum);

} // namespace vxpng

#endif
