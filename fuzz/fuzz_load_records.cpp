// load_png_records on arbitrary bytes, beside load_png_file on the same,
// and the load flow's records-only load from memory beside its stream entry.
//
// Properties checked beside the sanitizers' own:
// - a failed walk leaves the record all zero, with a documented code;
// - a successful one has no map, a map size of row_bytes * height below
//   4 GiB, and look-ups that agree with record_count;
// - every file load_png_file accepts, the walk accepts with the same
//   fields, records and palette (it checks a subset of the rules);
// - vxpng_load_memory, records only, with and without VXPNG_LOAD_ANY_PNG,
//   gives the outcome and fields vxpng_load_stream gives on the same bytes
//   (but where fmemopen refuses to seek past its end, VXPNG_EREAD, memory
//   reads short as a file does, VXPNG_EPNG), and accepts what the whole
//   load from memory accepts, with the same fields.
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
  // Member by member: the struct's padding is no part of the palette.
  if (ra == VXPNG_OK) {
    FUZZ_CHECK(pa.entries == pb.entries && pa.alpha_entries == pb.alpha_entries);
    FUZZ_CHECK(pa.has_alpha == pb.has_alpha);
    FUZZ_CHECK(std::memcmp(pa.rgba, pb.rgba, sizeof pa.rgba) == 0);
  }
}

bool SameFields(png_file a, const png_file& b) {
  a.map = b.map;
  a.records = b.records;
  a.reserved = b.reserved;
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void CheckMemoryEntry(const uint8_t* data, size_t size, uint32_t flags) {
  const vxpng_load_options records_only{flags | VXPNG_LOAD_RECORDS_ONLY, 0, nullptr, 0, 0};
  const vxpng_load_options whole{flags, 0, nullptr, 0, 0};
  png_file walked, decoded;
  vxpng_outcome outcome{-1, -1, -1};
  const int rc = vxpng_load_memory(data, size, &records_only, &walked, &outcome);
  const int full = vxpng_load_memory(data, size, &whole, &decoded, nullptr);
  FUZZ_CHECK(outcome.code == rc);
  if (rc == VXPNG_OK) {
    FUZZ_CHECK(walked.map == nullptr && walked.reserved == 0);
  } else {
    FUZZ_CHECK(IsZero(walked));
  }
  if (full == VXPNG_OK) {
    FUZZ_CHECK(rc == VXPNG_OK && SameFields(decoded, walked));
    CheckSameRecords(&walked, &decoded);
  }
  if (size) {
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    FUZZ_CHECK(stream != nullptr);
    png_file streamed;
    vxpng_outcome streamed_outcome{-1, -1, -1};
    const int src = vxpng_load_stream(stream, &records_only, &streamed, &streamed_outcome);
    std::fclose(stream);
    if (!(src == VXPNG_EREAD && rc == VXPNG_EPNG)) {
      FUZZ_CHECK(src == rc);
      FUZZ_CHECK(std::memcmp(&streamed_outcome, &outcome, sizeof outcome) == 0);
      FUZZ_CHECK(SameFields(streamed, walked));
    }
    free_png_file(&streamed);
  }
  free_png_file(&walked);
  free_png_file(&decoded);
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
    FUZZ_CHECK(rc < 0 && (rc >= VXPNG_EWRITE || rc == VXPNG_ELIMIT));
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

  CheckMemoryEntry(data, size, 0);
  CheckMemoryEntry(data, size, VXPNG_LOAD_ANY_PNG);
  return 0;
}
