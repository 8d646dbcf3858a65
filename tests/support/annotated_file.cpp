/*
 * Assembles metadata records as raw bytes, makes test pixels and hands both to the library's PNG
 * writer. Chained setter calls place values in a zero-filled buffer whose size is fixed at
 * construction, so untouched offsets read as zero. The pixel pattern starts from a constant seed,
 * so equal arguments give equal pictures. The writing step only lends pointers into the caller's
 * picture and records, which must stay unchanged until it returns.
 */
#include "annotated_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "vxpng.h"

RecordBytes& RecordBytes::Bytes(size_t offset, std::initializer_list<uint8_t> values) {
  // at() throws std::out_of_range past the end of the record, so a wrong offset stops the test
  // instead of growing the buffer. Bytes before the failing one are already stored.
  for (uint8_t v : values) bytes.at(offset++) = v;
  return *this;
}

RecordBytes& RecordBytes::Fill(size_t offset, size_t count, uint8_t value) {
  for (size_t i = 0; i < count; ++i) bytes.at(offset + i) = value;
  return *this;
}

RecordBytes& RecordBytes::Text(size_t offset, const std::string& text) {
  // Neither a terminator nor a length is written; the zeros after a text come from the
  // constructor.
  for (char c : text) bytes.at(offset++) = static_cast<uint8_t>(c);
  return *this;
}

RecordBytes& RecordBytes::U16(size_t offset, uint16_t value) {
  // Low byte first: 1280 (0x0500) is stored as 00 05.
  return Bytes(offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

RecordBytes& RecordBytes::U32(size_t offset, uint32_t value) {
  return Bytes(offset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

RecordBytes& RecordBytes::F32(size_t offset, float value) {
  uint32_t bits;
  // Copies the bit pattern rather than converting the number: 2.5f is 0x40200000, which U32 stores
  // as 00 00 20 40.
  std::memcpy(&bits, &value, sizeof bits);
  return U32(offset, bits);
}

uint32_t RowBytes(uint32_t width, uint8_t bit_depth, uint8_t color_type) {
  // Samples per pixel, indexed by PNG colour type. Types 1 and 5 do not exist in PNG and give 0;
  // color_type must not exceed 6.
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  uint64_t bits = uint64_t{width} * kChannels[color_type] * bit_depth;
  // Rounds up to whole bytes: 5 grey pixels at depth 1 are 5 bits, (5 + 7) / 8 = 1 byte.
  return static_cast<uint32_t>((bits + 7) / 8);
}

TestPicture PatternPicture(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
                           uint8_t interlace) {
  TestPicture p;
  p.width = width;
  p.height = height;
  p.bit_depth = bit_depth;
  p.color_type = color_type;
  p.interlace = interlace;
  uint32_t row = RowBytes(width, bit_depth, color_type);
  p.map.resize(size_t{row} * height);
  uint32_t state = 0x12345678u;
  for (size_t i = 0; i < p.map.size(); ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform.
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
    // steps.
    p.map[i] = static_cast<uint8_t>(state >> 16);
  }
  // Clear the unused low bits at the end of each packed row.
  uint64_t row_bits = uint64_t{width} * bit_depth * RowBytes(1, 8, color_type);
  // RowBytes(1, 8, color_type) above equals the channel count. Five grey pixels at depth 1 use 5
  // of 8 bits, so spare is 3 and the mask is 0xF8.
  unsigned spare = static_cast<unsigned>(uint64_t{row} * 8 - row_bits);
  if (spare)
    for (uint32_t y = 0; y < height; ++y)
      p.map[size_t{y} * row + row - 1] &= static_cast<uint8_t>(0xFF << spare);
  if (color_type == 3) {
    // One entry for each value an index of this depth can take: depth 2 gives 4 entries, 12
    // palette bytes.
    size_t entries = size_t{1} << bit_depth;
    for (size_t i = 0; i < entries * 3; ++i) p.palette.push_back(static_cast<uint8_t>(i * 37));
    // Indices must stay within the palette.
    if (bit_depth == 8)
      for (auto& b : p.map) b = static_cast<uint8_t>(b % entries);
  }
  return p;
}

void WriteAnnotatedPng(const std::string& path, const TestPicture& picture,
                       const std::vector<RecordBytes>& records) {
  vxpng_picture pic{};
  pic.width = picture.width;
  pic.height = picture.height;
  pic.bit_depth = picture.bit_depth;
  pic.color_type = picture.color_type;
  pic.interlace = picture.interlace;
  pic.map = picture.map.data();
  // A picture without a palette passes null together with a count of 0.
  pic.palette = picture.palette.empty() ? nullptr : picture.palette.data();
  pic.palette_entries = static_cast<uint32_t>(picture.palette.size() / 3);
  std::vector<vxpng_record> recs;
  for (const RecordBytes& r : records)
    recs.push_back({r.id, static_cast<uint32_t>(r.bytes.size()), r.bytes.data()});
  FILE* out = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this function only; the calling test continues unless it checks
  // for a fatal failure.
  ASSERT_NE(out, nullptr) << path;
  int result = vxpng_write_png(out, &pic, recs.data(), recs.size());
  // Closing comes before the result is checked, so a failed write does not leak the stream.
  std::fclose(out);
  ASSERT_EQ(result, 0) << "writing " << path;
}

std::vector<RecordBytes> FullRecordSet() {
  std::vector<RecordBytes> set;
  // The text covers bytes 6 to 19, and 20 to 27 stay zero. The last value has four different
  // bytes, stored as 04 03 02 01, so a byte-order mistake shows.
  set.push_back(RecordBytes(8, 32)
                    .Text(0, "VXPNG")
                    .Bytes(5, {11})
                    .Text(6, "calib-bench-07")
                    .U32(28, 0x01020304));
  // Texts start 22 bytes apart. Nothing is set from 110 to 131, which leaves one such slot empty.
  set.push_back(RecordBytes(0, 180)
                    .Text(1, "VX-D200 depth module")
                    .Text(23, "IRC-1280 camera")
                    .Text(45, "GS-1MP sensor")
                    .Text(67, "LDM-3 projector")
                    .Text(89, "SN0042113579")
                    .Text(133, "LS7788001234")
                    .Text(155, "DE-2 engine")
                    .I32(176, 3));
  // A text starting at 89 has 21 bytes before the value at 110; a longer one would be partly
  // overwritten by the later calls.
  set.push_back(RecordBytes(9, 116)
                    .Text(1, "TF-640 tof module")
                    .Text(23, "TIR-640 camera")
                    .Text(45, "WL-90 lens")
                    .Text(67, "TS-VGA sensor")
                    .Text(89, "VC-940 emitter")
                    .Bytes(110, {4})
                    .U32(112, 940));
  // These fields fill all 32 bytes. 1049.25 is exact in binary, while 0.003 is rounded to the
  // nearest float.
  set.push_back(RecordBytes(1, 32)
                    .U16(0, 1280)
                    .U16(2, 1024)
                    .I32(4, 90)
                    .I32(8, 1)
                    .F32(12, 0.003f)
                    .F32(16, 1049.25f)
                    .F32(20, 1049.5f)
                    .F32(24, 640.125f)
                    .F32(28, 511.75f));
  set.push_back(RecordBytes(13, 16).F32(0, 520.5f).F32(4, 520.25f).F32(8, 319.5f).F32(12, 239.5f));
  set.push_back(RecordBytes(2, 28).Text(1, "DOE-11 pattern").U16(22, 12).U16(24, 400).U16(26, 850));
  // Mixes signs and zero: -50.0f is stored as 00 00 48 C2, with the sign bit in the last byte.
  set.push_back(RecordBytes(3, 28)
                    .F32(0, 50.0f)
                    .F32(4, 0.001f)
                    .F32(8, -0.002f)
                    .F32(12, 0.0f)
                    .F32(16, -50.0f)
                    .F32(20, 0.25f)
                    .F32(24, -0.5f));
  set.push_back(
      RecordBytes(4, 36).Text(1, "fw 2.14.0").U16(22, 16).U32(24, 7500).U32(28, 1800).U32(32, 250));
  // Bytes 33 to 35 and 49 stay zero, keeping each following number on a multiple of its own size.
  set.push_back(RecordBytes(10, 52)
                    .Text(1, "tofdrv 1.3.2")
                    .U32(24, 100000000)
                    .U32(28, 4)
                    .Bytes(32, {50})
                    .U32(36, 1000)
                    .F32(40, 2.5f)
                    .Bytes(44, {1, 2})
                    .U16(46, 3311)
                    .Bytes(48, {7})
                    .U16(50, 1200));
  set.push_back(RecordBytes(5, 8).U16(0, 41).U16(2, 38).U32(4, 320));
  set.push_back(RecordBytes(11, 20).U16(0, 42).U16(2, 45).U16(4, 40).U32(8, 150).F32(12, 25.0f).F32(
      16, 1000.0f));
  set.push_back(RecordBytes(6, 16).I32(0, 2).F32(4, 0.125f).Bytes(8, {12, 4}).I32(12, 1));
  set.push_back(RecordBytes(12, 36)
                    .Bytes(0, {1})
                    .U16(2, 640)
                    .U16(4, 480)
                    .Bytes(6, {16})
                    .Text(8, "depth 3.1")
                    .F32(32, 0.25f));
  set.push_back(RecordBytes(7, 24)
                    .I32(0, 1)
                    .F32(4, -0.125f)
                    .F32(8, 0.0625f)
                    .F32(12, 0.001f)
                    .F32(16, -0.0005f)
                    .F32(20, 0.0f));
  // Ids 0 to 13 occur once each but not in ascending order, and WriteAnnotatedPng passes them on
  // in this order.
  return set;
}
