// The library on arbitrary bytes: load_png_file from memory, every record
// look-up, is_vxpng on the same bytes in a file, vxpng_annotate, and the
// load flow's memory entry beside its stream entry.
//
// Properties checked beside the sanitizers' own:
// - a failed load leaves the record all zero; a successful one has a map of
//   row_bytes * height bytes, every byte readable;
// - look-ups answer 0, ENOREC or ESIZE only, a record has one length, and
//   the records they find match record_count;
// - a file that loads is one is_vxpng accepts;
// - annotating a file that loads gives a file that loads, with the same map
//   and exactly the new records;
// - vxpng_load_memory gives the code, outcome, fields and map that
//   vxpng_load_stream gives on the same bytes, with and without
//   VXPNG_LOAD_ANY_PNG (the input is exactly size bytes, so ASan sees any
//   read past its end); a file load_png_file accepts loads as any PNG with
//   the same fields and map, and into a caller's buffer of the exact size
//   with the same map (a byte short is refused with VXPNG_EARG).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crc_fixing_mutator.h"
#include "fuzz_check.h"
#include "record_size.h"
#include "vxpng.h"

namespace {

std::string g_probe_path;

bool IsZero(const png_file& png) {
  static const png_file zero{};
  return std::memcmp(&png, &zero, sizeof png) == 0;
}

// Loads `size` bytes at `data` from an in-memory stream.
int LoadBytes(const uint8_t* data, size_t size, png_file* png) {
  if (size == 0) return load_png_file(nullptr, png);
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  FUZZ_CHECK(stream != nullptr);
  int rc = load_png_file(stream, png);
  std::fclose(stream);
  return rc;
}

void CheckLoaded(png_file* png, bool any_png = false) {
  FUZZ_CHECK(uint64_t{png->row_bytes} * png->height == png->map_size);
  FUZZ_CHECK(png->map_size < (uint64_t{1} << 32));
  if (any_png && png->format_version == 0) {
    FUZZ_CHECK(png->record_count == 0);
  } else {
    FUZZ_CHECK(png->format_version == VXPNG_FORMAT_VERSION);
  }
  if (png->map_size) {
    FUZZ_CHECK(png->map != nullptr);
    volatile unsigned char sink = 0;
    for (uint64_t i = 0; i < png->map_size; i += 4096) sink = sink ^ png->map[i];
    sink = sink ^ png->map[png->map_size - 1];
    (void)sink;
  }

  uint32_t found = 0;
  std::vector<unsigned char> dest(8);
  for (int id = 0; id < VXPNG_RECORD_COUNT; ++id) {
    const uint32_t size = RecordSize(id);
    dest.resize(size + 1);
    const int exact = get_chunk_info(png, id, dest.data(), size);
    const int wrong = get_chunk_info(png, id, dest.data(), size + 1);
    // A record may be stored with any length, so the one-byte-longer
    // look-up can succeed too, but never both.
    FUZZ_CHECK(exact == VXPNG_OK || exact == VXPNG_ENOREC || exact == VXPNG_ESIZE);
    FUZZ_CHECK(wrong == VXPNG_OK || wrong == VXPNG_ENOREC || wrong == VXPNG_ESIZE);
    FUZZ_CHECK(!(exact == VXPNG_OK && wrong == VXPNG_OK));
    FUZZ_CHECK((exact == VXPNG_ENOREC) == (wrong == VXPNG_ENOREC));
    if (exact != VXPNG_ENOREC) ++found;
  }
  FUZZ_CHECK(found == png->record_count);
  FUZZ_CHECK(get_chunk_info(png, -1, dest.data(), 8) == VXPNG_EARG);
  FUZZ_CHECK(get_chunk_info(png, VXPNG_RECORD_COUNT, dest.data(), 8) == VXPNG_EARG);
}

bool SameLoad(const png_file& a, const png_file& b) {
  png_file same = a;
  same.map = b.map;
  same.records = b.records;
  same.reserved = b.reserved;
  if (std::memcmp(&same, &b, sizeof b) != 0) return false;
  if ((a.map == nullptr) != (b.map == nullptr)) return false;
  return !a.map || std::memcmp(a.map, b.map, a.map_size) == 0;
}

// The same load into an exact-size caller buffer, and into one a byte short.
void CheckInto(const uint8_t* data, size_t size, uint32_t flags, const png_file& loaded) {
  const size_t map_size = size_t(loaded.map_size);
  std::vector<unsigned char> buffer(map_size);
  vxpng_load_options options{flags, 0, buffer.data(), map_size, 0};
  png_file into;
  FUZZ_CHECK(vxpng_load_memory(data, size, &options, &into, nullptr) == VXPNG_OK);
  FUZZ_CHECK(into.map == buffer.data());
  FUZZ_CHECK(std::memcmp(buffer.data(), loaded.map, map_size) == 0);
  free_png_file(&into);
  options.into_size = map_size - 1;
  FUZZ_CHECK(vxpng_load_memory(data, size, &options, &into, nullptr) == VXPNG_EARG);
  FUZZ_CHECK(IsZero(into));
}

// The load flow on the bytes through its memory entry, checked against its
// stream entry. Returns the memory entry's code; *png keeps its image.
int LoadFlow(const uint8_t* data, size_t size, uint32_t flags, png_file* png) {
  const vxpng_load_options options{flags, 0, nullptr, 0, 0};
  vxpng_outcome outcome{-1, -1, -1};
  const int rc = vxpng_load_memory(data, size, &options, png, &outcome);
  FUZZ_CHECK(outcome.code == rc);
  if (rc != VXPNG_OK) FUZZ_CHECK(IsZero(*png));
  if (size == 0) {
    FUZZ_CHECK(rc == VXPNG_EPNG && outcome.status == VXPNG_STATUS_NOT_ANNOTATED);
    return rc;
  }
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  FUZZ_CHECK(stream != nullptr);
  png_file streamed;
  vxpng_outcome streamed_outcome{-1, -1, -1};
  FUZZ_CHECK(vxpng_load_stream(stream, &options, &streamed, &streamed_outcome) == rc);
  std::fclose(stream);
  FUZZ_CHECK(std::memcmp(&streamed_outcome, &outcome, sizeof outcome) == 0);
  FUZZ_CHECK(SameLoad(*png, streamed));
  free_png_file(&streamed);
  if (rc == VXPNG_OK && png->map_size) CheckInto(data, size, flags, *png);
  return rc;
}

bool ProbeBytes(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(g_probe_path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, size, 1, file) == 1);
  FUZZ_CHECK(std::fclose(file) == 0);
  return is_vxpng(g_probe_path.c_str());
}

// Two records built from the input so their contents vary too.
void Annotate(const uint8_t* data, size_t size, const png_file& original) {
  unsigned char env[8] = {};
  std::memcpy(env, data, size < sizeof env ? size : sizeof env);
  const vxpng_record records[] = {{5, sizeof env, env}, {200, 0, nullptr}};

  char* out = nullptr;
  size_t out_size = 0;
  FILE* stream = open_memstream(&out, &out_size);
  FUZZ_CHECK(stream != nullptr);
  const int rc = vxpng_annotate(stream, data, size, records, 2);
  FUZZ_CHECK(std::fclose(stream) == 0);

  if (original.format_version != 0) {
    // The input loaded: the annotated copy must load with the same picture.
    FUZZ_CHECK(rc == VXPNG_OK);
    png_file copy{};
    FUZZ_CHECK(LoadBytes(reinterpret_cast<const uint8_t*>(out), out_size, &copy) == VXPNG_OK);
    FUZZ_CHECK(copy.width == original.width && copy.height == original.height);
    FUZZ_CHECK(copy.map_size == original.map_size);
    FUZZ_CHECK(copy.map_size == 0 || std::memcmp(copy.map, original.map, copy.map_size) == 0);
    FUZZ_CHECK(copy.record_count == 1);
    unsigned char back[8];
    FUZZ_CHECK(get_chunk_info(&copy, 5, back, sizeof back) == VXPNG_OK);
    FUZZ_CHECK(std::memcmp(back, env, sizeof env) == 0);
    free_png_file(&copy);
  }
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system when there is one: the file is rewritten per input.
  std::string path = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  path += "/vxpng-fuzz-load-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  close(fd);
  g_probe_path = path;
  std::atexit([] { unlink(g_probe_path.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  png_file png;
  const int rc = LoadBytes(data, size, &png);
  if (rc == VXPNG_OK) {
    CheckLoaded(&png);
  } else {
    FUZZ_CHECK(rc < 0 && (rc >= VXPNG_EWRITE || rc == VXPNG_ELIMIT));
    FUZZ_CHECK(IsZero(png));
    unsigned char dest[8];
    FUZZ_CHECK(get_chunk_info(&png, 5, dest, sizeof dest) == VXPNG_EARG);
  }

  const bool probed = ProbeBytes(data, size);
  if (rc == VXPNG_OK) FUZZ_CHECK(probed);

  png_file flow;
  const int flow_rc = LoadFlow(data, size, 0, &flow);
  if (flow_rc == VXPNG_OK) FUZZ_CHECK(rc == VXPNG_OK && SameLoad(flow, png));
  free_png_file(&flow);
  png_file any;
  const int any_rc = LoadFlow(data, size, VXPNG_LOAD_ANY_PNG, &any);
  if (any_rc == VXPNG_OK) CheckLoaded(&any, true);
  if (rc == VXPNG_OK) FUZZ_CHECK(any_rc == VXPNG_OK && SameLoad(any, png));
  free_png_file(&any);

  Annotate(data, size, png);

  free_png_file(&png);
  FUZZ_CHECK(IsZero(png));
  free_png_file(&png);
  return 0;
}
