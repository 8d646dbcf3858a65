// Builds metadata records byte by byte and writes annotated PNG fixtures
// with the library's writer.
#ifndef VXPNG_TEST_ANNOTATED_FILE_H
#define VXPNG_TEST_ANNOTATED_FILE_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// One record's bytes, set at explicit offsets (little-endian), so fixtures
// state layouts independently of the tool's record tables.
struct RecordBytes {
  RecordBytes(uint32_t id, size_t size) : id(id), bytes(size, 0) {}

  RecordBytes& Bytes(size_t offset, std::initializer_list<uint8_t> values);
  RecordBytes& Fill(size_t offset, size_t count, uint8_t value);
  RecordBytes& Text(size_t offset, const std::string& text);
  RecordBytes& U16(size_t offset, uint16_t value);
  RecordBytes& U32(size_t offset, uint32_t value);
  RecordBytes& I32(size_t offset, int32_t value) {
    return U32(offset, static_cast<uint32_t>(value));
  }
  RecordBytes& F32(size_t offset, float value);

  uint32_t id;
  std::vector<uint8_t> bytes;
};

struct TestPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 8;
  uint8_t color_type = 0;
  uint8_t interlace = 0;
  std::vector<uint8_t> map;      // packed rows, 16-bit little-endian
  std::vector<uint8_t> palette;  // RGB triples for colour type 3
};

// Bytes per packed row.
uint32_t RowBytes(uint32_t width, uint8_t bit_depth, uint8_t color_type);

// A picture with a deterministic pattern filling every sample (unused bits
// at the end of packed rows left zero).
TestPicture PatternPicture(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
                           uint8_t interlace = 0);

// Writes an annotated PNG; fails the calling test on error.
void WriteAnnotatedPng(const std::string& path, const TestPicture& picture,
                       const std::vector<RecordBytes>& records);

// Every catalogue record with plausible values (annotate_test checks it
// against the record tables).
std::vector<RecordBytes> FullRecordSet();

#endif  // VXPNG_TEST_ANNOTATED_FILE_H
