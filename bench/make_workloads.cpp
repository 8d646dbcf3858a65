// vxpng_make_workloads: writes the benchmark's annotated PNGs into DIR.
//
//   vxpng_make_workloads DIR [RECORDS.png]
//
//   DIR/speckle-1280x1024.png   16-bit grey
//   DIR/speckle-4096x4096.png   16-bit grey
//   DIR/speckle-640x480-8bit.png 8-bit grey
//   DIR/batch/small-000.png ... small-199.png  320x240 16-bit grey
//
// The pictures are structured-light speckle references, which compress like
// a real capture. Every file carries every catalogue record, copied from
// RECORDS.png (the shipped sample) when it can be read, otherwise made up
// with the catalogue's lengths.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/record_table.h"
#include "speckle_pattern.h"
#include "vxpng.h"

namespace {

std::vector<std::vector<unsigned char>> LoadRecords(const char* path) {
  std::vector<std::vector<unsigned char>> records(VXPNG_RECORD_COUNT);
  png_file png{};
  FILE* in = path ? std::fopen(path, "rb") : nullptr;
  const bool loaded = in && load_png_file(in, &png) == VXPNG_OK;
  if (in) std::fclose(in);
  bool copied = loaded;
  for (int id = 0; id < VXPNG_RECORD_COUNT; ++id) {
    // Sizes from the record tables; a record they lack stops the run.
    const vxtools::RecordLayout* layout = vxtools::FindRecord(id);
    if (!layout) {
      std::fprintf(stderr, "records: no layout for record %d\n", id);
      std::exit(1);
    }
    records[id].assign(layout->size, 0);
    if (copied && get_chunk_info(&png, id, records[id].data(), layout->size) != VXPNG_OK)
      copied = false;
  }
  free_png_file(&png);
  if (!copied) {
    // Zero-filled records of the right lengths, with a recognisable name.
    std::fprintf(stderr, "records: %s unusable, making them up\n", path ? path : "no sample");
    for (auto& r : records) r.assign(r.size(), 0);
    const char name[] = "bench-device";
    std::copy(name, name + sizeof name - 1, records[0].begin());
  }
  return records;
}

bool Write(const std::string& path, uint32_t width, uint32_t height, uint8_t depth, uint64_t seed,
           const std::vector<vxpng_record>& records) {
  std::vector<unsigned char> map = vxtools::SpecklePattern(width, height, seed);
  if (depth == 8) {
    // Keep the top byte of each little-endian sample.
    for (size_t i = 0; i < map.size() / 2; ++i) map[i] = map[2 * i + 1];
    map.resize(map.size() / 2);
  }
  vxpng_picture picture{};
  picture.width = width;
  picture.height = height;
  picture.bit_depth = depth;
  picture.color_type = 0;
  picture.map = map.data();
  FILE* out = std::fopen(path.c_str(), "wb");
  int rc = out ? vxpng_write_png(out, &picture, records.data(), records.size()) : VXPNG_EWRITE;
  if (out && std::fclose(out) != 0 && rc == VXPNG_OK) rc = VXPNG_EWRITE;
  if (rc != VXPNG_OK) std::fprintf(stderr, "%s: %s\n", path.c_str(), vxpng_strerror(rc));
  return rc == VXPNG_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vxpng_make_workloads DIR [RECORDS.png]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto bytes = LoadRecords(argc > 2 ? argv[2] : nullptr);
  std::vector<vxpng_record> records;
  for (uint32_t id = 0; id < VXPNG_RECORD_COUNT; ++id)
    records.push_back({id, static_cast<uint32_t>(bytes[id].size()), bytes[id].data()});

  bool ok = Write(dir + "/speckle-1280x1024.png", 1280, 1024, 16, 1, records) &&
            Write(dir + "/speckle-4096x4096.png", 4096, 4096, 16, 2, records) &&
            Write(dir + "/speckle-640x480-8bit.png", 640, 480, 8, 3, records);
  const std::string batch = dir + "/batch";
  if (ok && mkdir(batch.c_str(), 0777) != 0 && errno != EEXIST) {
    std::perror(batch.c_str());
    ok = false;
  }
  for (int i = 0; ok && i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/small-%03d.png", i);
    ok = Write(batch + name, 320, 240, 16, 100 + i, records);
  }
  return ok ? 0 : 1;
}
