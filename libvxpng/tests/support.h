// Helpers shared by the library tests: byte buffers in and out of FILE
// streams, chunk surgery on datastreams, and libpng as a referee decoder.
// Chunks and files as bytes come from png_support.h, which the tools' tests
// share.
#ifndef VXPNG_TEST_SUPPORT_H
#define VXPNG_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "png_support/png_support.h"
#include "png_support/shared_data.h"
#include "vxpng.h"

namespace vxtest {

// A temporary binary stream, open for reading and writing and gone once
// closed; null on failure. std::tmpfile on POSIX. On Windows the C
// runtime's tmpfile makes its file in the drive's root, by a name that now
// and then fails under wine, so the file is made in the user's temporary
// directory instead.
FILE *temp_stream();

// The whole file, or an empty buffer and a failed expectation.
bytes read_file(const std::string &path);
// Fails the current test when the file cannot be written.
void write_file(const std::string &path, const bytes &data);
// The public PNG test suites of ../shared/corpus beside the source tree (or
// one level further up), read in place and never copied into the tree; an
// empty string where there is none.
std::string corpus_dir();

// One chunk of a datastream: its type and data (length and CRC implied).
struct chunk {
    std::string type;
    bytes data;
};

// Splits a datastream into its chunks (signature dropped, bytes after IEND
// ignored). Fails the current test on malformed input.
std::vector<chunk> split(const bytes &png);
// Signature plus the chunks, each with its length and a correct CRC.
bytes join(const std::vector<chunk> &chunks);
bytes record_data(unsigned char id, const bytes &body);

// vxpng_annotate / vxpng_write_png into memory; rc receives the result.
bytes annotate(const bytes &png, const std::vector<vxpng_record> &records, int *rc);
bytes write_png(const vxpng_picture &picture, const std::vector<vxpng_record> &records, int *rc);
// A picture of the kind given, its samples from pattern() and, for colour
// type 3, a grey palette with an entry for every index, written by
// vxpng_write_png without records; fails the current test when it cannot.
bytes written_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type, uint8_t interlace);

// A png_file loaded from bytes, released on destruction; by default with
// load_png_file, or with load_png_records.
using loader = int (*)(FILE *, png_file *);
struct loaded {
    explicit loaded(const bytes &data, loader load = load_png_file);
    ~loaded() { free_png_file(&png); }
    loaded(const loaded &) = delete;
    loaded &operator=(const loaded &) = delete;
    bool all_zero() const;
    int rc;
    png_file png;
};

// libpng's decoding of the datastream in the reference map layout; false
// when libpng rejects it.
struct reference {
    uint32_t width = 0, height = 0, row_bytes = 0;
    int bit_depth = 0, color_type = 0, interlace = 0, channels = 0;
    bytes map;
};
// quiet: libpng's warnings and errors unprinted.
bool referee_decode(const bytes &png, reference *out, bool quiet = false);
// Expects the loaded image's header fields and map to be libpng's.
void expect_as_referee(const png_file &png, const reference &ref);

// The PngSuite file names, sorted: the valid images, or (corrupt) the
// ones PngSuite marks damaged (names starting with x); none where there is
// no PngSuite (VXTEST_NEED_PNGSUITE skips a test then).
std::vector<std::string> suite_files(bool corrupt);

// Clears the unused bits at the end of each packed row.
void clear_padding(bytes &map, uint32_t width, uint32_t height, unsigned bits_per_pixel);

// Deterministic filler.
bytes pattern(size_t n, uint32_t seed);

// size bytes that end where an inaccessible page begins, so that a read or
// write past them faults; data() is null when the pages could not be had.
class guarded_buffer {
public:
    explicit guarded_buffer(size_t size);
    ~guarded_buffer();
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;
    unsigned char *data() const { return base_ ? base_ + length_ - size_ : nullptr; }
    size_t size() const { return size_; }

private:
    unsigned char *base_ = nullptr;
    size_t length_ = 0; // the accessible pages' bytes
    size_t size_;
};

} // namespace vxtest

#endif
