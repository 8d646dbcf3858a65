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
//   With bit 2 of byte 0 also set, the table is then made to lie: bytes 5
//   on move each part's first row and offset by a few (signed) and may drop
//   or add parts. The file with that table, and its stream handed straight
//   to the parts decoder, still decode to the same map, on several threads
//   (a part that does not hold sends the load back to stream order).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fast_encode.h"
#include "fuzz_check.h"
#include "part_table.h"
#include "parts_decode.h"
#include "png_bytes.h"
#include "png_rows.h"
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

// The file with its vxPT chunk's data replaced by table, CRC made right.
std::vector<unsigned char> WithTable(const unsigned char* png, size_t png_size,
                                     const std::vector<unsigned char>& table) {
  std::vector<unsigned char> out(png, png + 8);
  for (size_t at = 8; at + 12 <= png_size;) {
    const uint32_t n = vxpng::load_be32(png + at);
    if (vxpng::type_is(png + at + 4, "vxPT")) {
      unsigned char head[8];
      vxpng::store_be32(head, static_cast<uint32_t>(table.size()));
      std::memcpy(head + 4, "vxPT", 4);
      out.insert(out.end(), head, head + 8);
      out.insert(out.end(), table.begin(), table.end());
      uint32_t crc = vxpng::crc_update(vxpng::crc_start(), head + 4, 4);
      crc = vxpng::crc_update(crc, table.data(), table.size());
      unsigned char c[4];
      vxpng::store_be32(c, crc);
      out.insert(out.end(), c, c + 4);
    } else {
      out.insert(out.end(), png + at, png + at + 12 + n);
    }
    at += 12 + size_t{n};
  }
  return out;
}

// The writer's true table moved by the fuzzer's bytes.
std::vector<unsigned char> Lie(const std::vector<vxpng::image_part>& truth, const uint8_t* data,
                               size_t size) {
  std::vector<vxpng::image_part> parts;
  size_t at = 0;
  auto next = [&]() -> int { return size ? int(int8_t(data[at++ % size])) : 0; };
  for (const vxpng::image_part& p : truth) {
    const int how = next();
    if (how == -128) continue;  // the part dropped
    vxpng::image_part q = p;
    if (!parts.empty()) {
      q.first_row = uint32_t(int64_t(q.first_row) + next() % 4);
      q.offset = uint64_t(int64_t(q.offset) + next() % 16);
    }
    parts.push_back(q);
    if (how == 127) parts.push_back({q.first_row + 1, q.offset + uint64_t(next() & 0x7F)});
  }
  std::vector<unsigned char> t(vxpng::part_table_head + parts.size() * vxpng::part_table_entry);
  t[0] = vxpng::part_table_version;
  vxpng::store_be32(&t[1], static_cast<uint32_t>(parts.size()));
  for (size_t k = 0; k < parts.size(); ++k) {
    unsigned char* e = &t[vxpng::part_table_head + k * vxpng::part_table_entry];
    vxpng::store_be32(e, parts[k].first_row);
    vxpng::store_be32(e + 4, static_cast<uint32_t>(parts[k].offset >> 32));
    vxpng::store_be32(e + 8, static_cast<uint32_t>(parts[k].offset));
  }
  return t;
}

// The lying table's file loads with the map; the parts decoder, where it
// takes the table, gives the map too.
void CheckLie(const unsigned char* png, size_t png_size, const std::vector<unsigned char>& stream,
              const std::vector<vxpng::image_part>& truth, const vxpng_picture& pic,
              const std::vector<unsigned char>& map, const uint8_t* data, size_t size) {
  const std::vector<unsigned char> table = Lie(truth, data, size);
  const std::vector<unsigned char> file = WithTable(png, png_size, table);
  vxpng_load_options options{};
  options.flags = VXPNG_LOAD_ANY_PNG | VXPNG_LOAD_PIPELINE_SET;
  options.pipeline_min_bytes = 0;
  png_file loaded{};
  FUZZ_CHECK(vxpng_load_memory(file.data(), file.size(), &options, &loaded, nullptr) == VXPNG_OK);
  FUZZ_CHECK(loaded.map_size == map.size() && std::memcmp(loaded.map, map.data(), map.size()) == 0);
  free_png_file(&loaded);
  std::vector<vxpng::image_part> parts;
  if (vxpng::parse_part_table(table.data(), table.size(), pic.height, stream.size(), &parts) !=
      vxpng::part_table_fault::none)
    return;
  vxpng::picture_rows rows{};
  rows.height = pic.height;
  rows.bit_depth = pic.bit_depth;
  rows.row_bits = vxpng::row_bits_of(pic.width, pic.color_type, pic.bit_depth);
  rows.row_bytes = uint32_t(vxpng::row_bytes_of(pic.width, pic.color_type, pic.bit_depth));
  rows.bpp = vxpng::filter_bpp_of(pic.color_type, pic.bit_depth);
  // The map in a buffer of its own size, so that ASan sees any write past it.
  std::vector<unsigned char> out(map.size());
  const vxpng::stream_piece piece{stream.data(), stream.size()};
  if (vxpng::decode_parts(rows, out.data(), rows.row_bytes, &piece, 1, stream.size(), parts, 3) ==
      0)
    FUZZ_CHECK(out == map);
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
  const std::vector<unsigned char> file(png, png + png_size);
  std::free(png);
  const uint32_t expected = std::min(parts, height);
  FUZZ_CHECK(table.empty() == (expected == 1));
  if (table.empty()) return;
  std::vector<vxpng::image_part> read;
  FUZZ_CHECK(vxpng::parse_part_table(table.data(), table.size(), height, stream.size(), &read) ==
             vxpng::part_table_fault::none);
  FUZZ_CHECK(read.size() == expected);
  if (data[0] & 4) CheckLie(file.data(), file.size(), stream, read, pic, map, data + 5, size - 5);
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
