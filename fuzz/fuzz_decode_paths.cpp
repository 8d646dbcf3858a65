// Differential target: every input is loaded on the libspng path and on the
// fast path (once on the calling thread, once on several: a file's parts
// at once where it has a part table, else through the two-thread
// pipeline), and the outcomes must agree: the same result code, and for a
// loaded image the same fields, map bytes and records.
//
// Both paths judge the zlib stream with the same inflater and rules (the
// libspng path hands the image data to it in check mode), and a file the
// libspng path finds damaged in its image data is judged again by the fast
// path, so every input must give one outcome on both.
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
  out.rc = vxpng::load_image(stream, vxpng::decode_choice{path, threshold, threshold}, &out.png);
  std::fclose(stream);
  return out;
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

void Compare(const Outcome& reference, const Outcome& fast) {
  if (reference.rc == fast.rc) {
    if (fast.rc == VXPNG_OK) Same(reference, fast);
    return;
  }
  std::fprintf(stderr, "libspng path %d, fast path %d\n", reference.rc, fast.rc);
  FUZZ_CHECK(reference.rc == fast.rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Outcome reference = Load(data, size, vxpng::decode_path::libspng, vxpng::pipeline_threshold);
  Outcome single = Load(data, size, vxpng::decode_path::fast, UINT64_MAX);
  Outcome piped = Load(data, size, vxpng::decode_path::fast, 0);
  Compare(reference, single);
  Compare(reference, piped);
  free_png_file(&reference.png);
  free_png_file(&single.png);
  free_png_file(&piped.png);
  return 0;
}
