// Differential target: every input is loaded on the libspng path and on the
// fast path (once on the calling thread, once through the two-thread
// pipeline), and the outcomes must agree: the same result code, and for a
// loaded image the same fields, map bytes and records.
//
// Both paths judge the zlib stream with the same inflater and rules (the
// libspng path hands the image data to it in check mode), so one
// difference is left, only where zlib itself finds fault with the first
// IDAT run's zlib stream:
// - ISA-L judges a dynamic block's code tables only once it holds the whole
//   block header, where zlib fails as soon as the bad code arrives; and
//   when its input runs out it holds back the last symbols it has bits for,
//   where zlib decodes them (a bad filter byte there is seen by zlib only).
//   With a damaged or cut-short stream and a damaged chunk or the file's
//   end after it, the libspng path may report the stream (VXPNG_EIMAGE)
//   and the fast path the chunk (VXPNG_EPNG): both refuse the file as
//   damaged, naming a different one of its two faults.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crc_fixing_mutator.h"
#include "decode_path.h"
#include "fuzz_check.h"
#include "idat_decoder.h"
#include "loaders.h"
#include "record_size.h"
#include "vxpng.h"

namespace {

struct Outcome {
  int rc;
  png_file png;
};

Outcome Load(const uint8_t* data, size_t size, vxpng::decode_path path, uint64_t threshold) {
  Outcome out{};
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  FUZZ_CHECK(stream != nullptr);
  out.rc = vxpng::load_image(stream, vxpng::decode_choice{path, threshold}, &out.png);
  std::fclose(stream);
  return out;
}

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// True unless the datastream has a non-interlaced IHDR and a first IDAT
// run whose zlib stream zlib finds damaged or inexact for the picture's raw
// size (bytes after a complete stream are ignored, as the reader ignores
// them; an IDAT chunk cut short by the file's end gives the bytes it has).
bool ExactStream(const uint8_t* data, size_t size) {
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return true;
  const uint32_t width = Be32(data + 16), height = Be32(data + 20);
  const unsigned depth = data[24], type = data[25], interlace = data[28];
  const unsigned channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : 4;
  if (interlace != 0) return true;
  const uint64_t raw = (uint64_t{width} * channels * depth + 7) / 8 + 1;
  const uint64_t total = raw * height;

  std::vector<uint8_t> stream;
  size_t offset = 8;
  bool in_run = false;
  while (offset + 12 <= size) {
    const uint32_t length = Be32(data + offset);
    const bool idat = std::memcmp(data + offset + 4, "IDAT", 4) == 0;
    if (length > size - offset - 12) {
      if (idat && size > offset + 8 && (in_run || stream.empty()))
        stream.insert(stream.end(), data + offset + 8, data + size);
      break;
    }
    if (idat) {
      stream.insert(stream.end(), data + offset + 8, data + offset + 8 + length);
      in_run = true;
    } else if (in_run) {
      break;
    }
    offset += 12 + size_t{length};
  }

  z_stream z{};
  if (inflateInit(&z) != Z_OK) return true;
  std::vector<uint8_t> sink(1 << 16);
  z.next_in = stream.data();
  z.avail_in = static_cast<uInt>(stream.size());
  int r = Z_OK;
  uint64_t out = 0;
  while (r == Z_OK && out <= total) {
    z.next_out = sink.data();
    z.avail_out = static_cast<uInt>(sink.size());
    r = inflate(&z, Z_NO_FLUSH);
    out += sink.size() - z.avail_out;
    if (r == Z_OK && z.avail_out != 0) r = Z_BUF_ERROR;  // input used up
  }
  const bool exact = r == Z_STREAM_END && out == total;
  inflateEnd(&z);
  return exact;
}

void Same(const Outcome& a, const Outcome& b) {
  FUZZ_CHECK(a.png.width == b.png.width && a.png.height == b.png.height);
  FUZZ_CHECK(a.png.bit_depth == b.png.bit_depth && a.png.color_type == b.png.color_type);
  FUZZ_CHECK(a.png.interlace == b.png.interlace && a.png.channels == b.png.channels);
  FUZZ_CHECK(a.png.row_bytes == b.png.row_bytes && a.png.map_size == b.png.map_size);
  FUZZ_CHECK(a.png.record_count == b.png.record_count);
  FUZZ_CHECK(a.png.format_version == b.png.format_version);
  FUZZ_CHECK(a.png.map_size == 0 || std::memcmp(a.png.map, b.png.map, a.png.map_size) == 0);
  for (int id = 0; id < VXPNG_RECORD_COUNT; ++id) {
    png_file pa = a.png, pb = b.png;
    const uint32_t size = RecordSize(id);
    std::vector<unsigned char> ra(size), rb(size);
    const int ca = get_chunk_info(&pa, id, ra.data(), size);
    const int cb = get_chunk_info(&pb, id, rb.data(), size);
    FUZZ_CHECK(ca == cb);
    if (ca == VXPNG_OK) FUZZ_CHECK(ra == rb);
  }
}

void Compare(const Outcome& reference, const Outcome& fast, const uint8_t* data, size_t size) {
  if (reference.rc == fast.rc) {
    if (fast.rc == VXPNG_OK) Same(reference, fast);
    return;
  }
  if (reference.rc == VXPNG_EIMAGE && fast.rc == VXPNG_EPNG && !ExactStream(data, size)) return;
  std::fprintf(stderr, "libspng path %d, fast path %d\n", reference.rc, fast.rc);
  FUZZ_CHECK(reference.rc == fast.rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Outcome reference = Load(data, size, vxpng::decode_path::libspng, vxpng::pipeline_threshold);
  Outcome single = Load(data, size, vxpng::decode_path::fast, UINT64_MAX);
  Outcome piped = Load(data, size, vxpng::decode_path::fast, 0);
  Compare(reference, single, data, size);
  Compare(reference, piped, data, size);
  free_png_file(&reference.png);
  free_png_file(&single.png);
  free_png_file(&piped.png);
  return 0;
}
