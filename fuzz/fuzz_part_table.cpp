// The part table's reader on arbitrary bytes, and the writer's coder on
// arbitrary small pictures.
//
// Input: byte 0 picks the mode.
// - even: bytes 1-4 the picture's height (big-endian), bytes 5-12 the zlib
//   stream's size (all ones: unknown), the rest the vxPT chunk's data. A
//   table read in order has its first part at row 0, stream byte 2, rows
//   increasing below the height, offsets increasing by at least a part's
//   least size and, when the size is known, room for a block and the
//   Adler-32 after the last; written back, it reads the same. A refused
//   table leaves no parts.
// - odd: bytes 1-4 width, height, level and part count (each small), the
//   rest the map's bytes (repeated as needed) of an 8-bit grey, 16-bit grey
//   or 8-bit RGB picture (byte 1's top bits). The encoded picture loads back
//   with the same map, and its part table, when it has one, reads in order.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fast_encode.h"
#include "fuzz_check.h"
#include "part_table.h"
#include "png_bytes.h"
#include "vxpng.h"

namespace {

void ReadTable(const uint8_t* data, size_t size) {
  if (size < 13) return;
  const uint32_t height = vxpng::load_be32(data + 1);
  const uint64_t stream_size =
      uint64_t{vxpng::load_be32(data + 5)} << 32 | vxpng::load_be32(data + 9);
  // The table's bytes in a buffer of their own size, so that ASan sees any
  // read past them.
  const std::vector<unsigned char> table(data + 13, data + size);
  std::vector<vxpng::image_part> parts;
  const vxpng::part_table_fault fault =
      vxpng::parse_part_table(table.data(), table.size(), height, stream_size, &parts);
  FUZZ_CHECK(vxpng::part_table_fault_text(fault) != nullptr);
  if (fault != vxpng::part_table_fault::none) {
    FUZZ_CHECK(parts.empty());
    return;
  }
  FUZZ_CHECK(!parts.empty() && parts.size() <= height);
  FUZZ_CHECK(table.size() == vxpng::part_table_head + parts.size() * vxpng::part_table_entry);
  FUZZ_CHECK(parts[0].first_row == 0 && parts[0].offset == vxpng::first_part_offset);
  for (size_t k = 1; k < parts.size(); ++k) {
    FUZZ_CHECK(parts[k].first_row > parts[k - 1].first_row && parts[k].first_row < height);
    FUZZ_CHECK(parts[k].offset >= parts[k - 1].offset + vxpng::part_min_bytes);
  }
  if (stream_size != vxpng::stream_size_unknown) FUZZ_CHECK(parts.back().offset + 5 <= stream_size);
  vxpng::out_buffer out;
  FUZZ_CHECK(vxpng::write_part_table(out, parts.data(), parts.size()));
  FUZZ_CHECK(out.size == table.size() + 12 &&
             std::memcmp(out.data + 8, table.data(), table.size()) == 0);
}

void Encode(const uint8_t* data, size_t size) {
  if (size < 6) return;
  static const uint8_t kinds[3][3] = {
      {0, 8, 1}, {0, 16, 2}, {2, 8, 3}};  // colour type, depth, bytes
  const uint8_t* kind = kinds[(data[1] >> 6) % 3];
  const uint32_t width = 1 + (data[1] & 0x3F), height = 1 + data[2] % 64;
  const int level = data[3] % 4;
  const uint32_t parts = 1 + data[4] % 8;
  const size_t map_size = size_t{width} * kind[2] * height;
  std::vector<unsigned char> map(map_size);
  for (size_t i = 0; i < map_size; ++i) map[i] = data[5 + i % (size - 5)];
  vxpng_picture pic{};
  pic.width = width;
  pic.height = height;
  pic.color_type = kind[0];
  pic.bit_depth = kind[1];
  pic.map = map.data();
  vxpng::encode_settings settings;
  settings.level = level;
  settings.parts = parts;
  unsigned char* png = nullptr;
  size_t png_size = 0;
  FUZZ_CHECK(vxpng::fast_encode(&pic, settings, &png, &png_size) == VXPNG_OK);
  vxpng_load_options options{};
  options.flags = VXPNG_LOAD_ANY_PNG;
  png_file loaded{};
  FUZZ_CHECK(vxpng_load_memory(png, png_size, &options, &loaded, nullptr) == VXPNG_OK);
  FUZZ_CHECK(loaded.map_size == map_size && std::memcmp(loaded.map, map.data(), map_size) == 0);
  free_png_file(&loaded);
  // The table, when there is one, against the joined IDAT data.
  std::vector<unsigned char> table, stream;
  for (size_t at = 8; at + 12 <= png_size;) {
    const uint32_t n = vxpng::load_be32(png + at);
    if (vxpng::type_is(png + at + 4, "vxPT")) table.assign(png + at + 8, png + at + 8 + n);
    if (vxpng::type_is(png + at + 4, "IDAT"))
      stream.insert(stream.end(), png + at + 8, png + at + 8 + n);
    at += 12 + size_t{n};
  }
  std::free(png);
  const uint32_t expected = std::min(parts, height);
  FUZZ_CHECK(table.empty() == (expected == 1));
  if (table.empty()) return;
  std::vector<vxpng::image_part> read;
  FUZZ_CHECK(vxpng::parse_part_table(table.data(), table.size(), height, stream.size(), &read) ==
             vxpng::part_table_fault::none);
  FUZZ_CHECK(read.size() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1)
    Encode(data, size);
  else
    ReadTable(data, size);
  return 0;
}
