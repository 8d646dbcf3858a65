// The writer's deflate coder: dynamic-Huffman blocks of literals and runs
// (matches at distance 1), with no search for other matches. Filtered PNG
// rows of camera data are mostly noise in their low bits, where longer
// matches are rare; coding each block with a Huffman code built from its
// own byte counts, and long runs (holes, flat regions) as matches, gives
// files as small as zlib's fast levels at a few times their speed.
#ifndef VXPNG_RUN_DEFLATE_H
#define VXPNG_RUN_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "out_buffer.h"

namespace vxpng {

// Writes a raw deflate stream (RFC 1951) into out.
class run_deflater {
public:
    // sample: the Huffman codes are built from every sample-th literal's
    // count (1: all of them, exact), which saves most of the counting.
    run_deflater(out_buffer &out, unsigned sample);
    ~run_deflater();
    run_deflater(const run_deflater &) = delete;
    run_deflater &operator=(const run_deflater &) = delete;
    // Codes every later block with one code built from byte_counts[256]
    // (the picture's filtered bytes, sampled), with no counts of each
    // block's own: faster, a little larger. False when out of memory.
    bool use_code(const uint64_t *byte_counts);
    // Appends data[0, n) as one block (a Huffman block, or stored blocks
    // when those are smaller); final marks the stream's last block. Runs
    // refer back within this block only. False when out of memory.
    bool block(const unsigned char *data, size_t n, bool final);
    // Ends the blocks so far with an empty stored block, so that the
    // stream is byte-aligned here: with nothing after it referring back
    // (blocks never do), an inflater can start at this byte afresh.
    bool sync();
    // After the final block: pads the last byte and writes the bits left.
    bool finish();

    struct block_code;

private:
    void write_head(const block_code &c, bool final);
    bool stored(const unsigned char *data, size_t n, bool final);
    void put(uint64_t bits, unsigned count);
    // The block's literals and runs in the literal/length code (code,
    // lens), at the write position.
    void emit(const unsigned char *data, size_t n, const uint32_t *code, const uint8_t *lens);
    void align();

    out_buffer &out_;
    unsigned sample_;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    unsigned char *at_ = nullptr;        // write position while a block is coded
    std::unique_ptr<block_code> shared_; // set by use_code
};

} // namespace vxpng

#endif
