// load_png_records on arbitrary bytes, beside load_png_file on the same.
//
// Properties checked beside the sanitizers' own:
// - a failed walk leaves the record all zero, with a documented code;
// - a successful one has no map, a map size of row_bytes * height below
//   4 GiB, and look-ups that agree with record_count;
// - every file load_png_file accepts, the walk accepts with the same
//   fields, records and palette (it checks a subset of the rules).
#include <stdio.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "crc_fixing_mutator.h"
#include "fuzz_check.h"
#include "vxpng.h"

namespace {

bool IsZero(const png_file& png) {
  static const png_file zero{};
  return std::memcmp(&png, &zero, sizeof png) == 0;
}

int Load(int (*load)(FILE*, png_file*), const uint8_t* data, size_t size, png_file* png) {
  if (size == 0) return load(nullptr, png);
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  FUZZ_CHECK(stream != nullptr);
  const int rc = load(stream, png);
  std::fclose(stream);
  return rc;
}

void CheckSameRecords(png_file* a, png_file* b) {
  unsigned char x[512], y[512];
  for (int id = 0; id < VXPNG_RECORD_COUNT; ++id) {
    for (uint32_t size : {0u, 8u, 16u, 20u, 24u, 28u, 32u, 36u, 52u, 116u, 180u}) {
      const int ra = get_chunk_info(a, id, x, size);
      FUZZ_CHECK(ra == get_chunk_info(b, id, y, size));
      if (ra == VXPNG_OK) FUZZ_CHECK(std::memcmp(x, y, size) == 0);
    }
  }
  vxpng_palette pa, pb;
  const int ra = vxpng_get_palette(a, &pa);
  FUZZ_CHECK(ra == vxpng_get_palette(b, &pb));
  if (ra == VXPNG_OK) FUZZ_CHECK(std::memcmp(&pa, &pb, sizeof pa) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  png_file walked, decoded;
  const int rc = Load(load_png_records, data, size, &walked);
  const int full = Load(load_png_file, data, size, &decoded);

  if (rc == VXPNG_OK) {
    FUZZ_CHECK(walked.map == nullptr && walked.reserved == 0);
    FUZZ_CHECK(uint64_t{walked.row_bytes} * walked.height == walked.map_size);
    FUZZ_CHECK(walked.map_size < (uint64_t{1} << 32));
    FUZZ_CHECK(walked.format_version == VXPNG_FORMAT_VERSION);
    uint32_t found = 0;
    unsigned char dest[4];
    for (int id = 0; id < VXPNG_RECORD_COUNT; ++id)
      if (get_chunk_info(&walked, id, dest, 0) != VXPNG_ENOREC) ++found;
    FUZZ_CHECK(found == walked.record_count);
  } else {
    FUZZ_CHECK(rc < 0 && rc >= VXPNG_EWRITE);
    FUZZ_CHECK(IsZero(walked));
  }

  if (full == VXPNG_OK) {
    FUZZ_CHECK(rc == VXPNG_OK);
    png_file expected = decoded;
    expected.map = nullptr;
    expected.records = walked.records;
    expected.reserved = 0;
    FUZZ_CHECK(std::memcmp(&expected, &walked, sizeof expected) == 0);
    CheckSameRecords(&walked, &decoded);
  }

  free_png_file(&walked);
  free_png_file(&decoded);
  return 0;
}
