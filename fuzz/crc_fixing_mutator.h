// A libFuzzer custom mutator for PNG datastreams: after libFuzzer's own
// mutation it usually recomputes every chunk CRC, so mutated chunk contents
// get past the CRC checks and reach the code behind them. Some mutants keep
// their CRCs as they are, so the checks themselves stay exercised.
// Include in exactly one source file of a fuzz target.
#ifndef VXPNG_FUZZ_CRC_FIXING_MUTATOR_H
#define VXPNG_FUZZ_CRC_FIXING_MUTATOR_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void FixChunkCrcs(uint8_t* data, size_t size) {
  size_t offset = 8;  // past the signature
  while (offset <= size && size - offset >= 12) {
    const uint32_t length = LoadBe32(data + offset);
    if (length > size - offset - 12) return;
    const uint8_t* body = data + offset + 4;
    const uLong crc = crc32(0, body, static_cast<uInt>(4 + length));
    uint8_t* field = data + offset + 8 + length;
    field[0] = static_cast<uint8_t>(crc >> 24);
    field[1] = static_cast<uint8_t>(crc >> 16);
    field[2] = static_cast<uint8_t>(crc >> 8);
    field[3] = static_cast<uint8_t>(crc);
    offset += 12 + size_t{length};
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed % 8 != 0 && size >= 8) FixChunkCrcs(data, size);
  return size;
}

#endif  // VXPNG_FUZZ_CRC_FIXING_MUTATOR_H
