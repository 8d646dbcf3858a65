// vxpng_make_sample: writes the shipped sample, a 640x480 16-bit grey
// speckle reference picture annotated with the records of a document in
// the form vxpng prints.
//   vxpng_make_sample samples/sample-records.json samples/sample.png
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/atomic_file.h"
#include "records/document_reader.h"
#include "speckle_pattern.h"
#include "vxpng.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
// The seed is fixed because SpecklePattern gives the same samples for the same arguments, so
// repeated runs draw the same picture.
constexpr uint64_t kSeed = 0x5EC4137E;

int Fail(const std::string& message) {
  std::fprintf(stderr, "vxpng_make_sample: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Returns 2 for a wrong argument count, 1 through Fail when a later step fails, and 0 once the
// output is committed.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: vxpng_make_sample RECORDS.json OUT.png\n");
    return 2;
  }
  std::ifstream doc_file(argv[1], std::ios::binary);
  std::ostringstream text;
  text << doc_file.rdbuf();
  if (!doc_file.is_open())
    return Fail(std::string("cannot read ") + argv[1] + ": " + std::strerror(errno));
  const vxtools::DocumentResult document = vxtools::ReadDocument(text.str());
  if (!document.ok()) return Fail(std::string(argv[1]) + ": " + document.error);

  // Each entry points into the bytes held by document, so document must stay alive and unchanged
  // until vxpng_write_png returns. The loop variable has to be a reference too: a copy would leave
  // the pointers dangling.
  std::vector<vxpng_record> records;
  for (const vxtools::DocumentRecord& r : document.records)
    records.push_back({r.chunk_id, static_cast<uint32_t>(r.bytes.size()), r.bytes.data()});

  // Two bytes per sample, so 640 x 480 x 2 = 614400 bytes. The picture borrows this buffer, which
  // must outlive the write.
  const std::vector<unsigned char> map = vxtools::SpecklePattern(kWidth, kHeight, kSeed);
  vxpng_picture picture{};
  picture.width = kWidth;
  picture.height = kHeight;
  picture.bit_depth = 16;
  picture.color_type = 0;
  picture.map = map.data();

  std::string error;
  vxtools::AtomicFile out(argv[2]);
  if (!out.Open(&error)) return Fail(error);
  const int result = vxpng_write_png(out.stream(), &picture, records.data(), records.size());
  if (result != VXPNG_OK)
    return Fail(std::string("writing ") + argv[2] + ": " + vxpng_strerror(result));
  // Reached only after vxpng_write_png has returned VXPNG_OK; a failed write returns earlier
  // without a commit.
  if (!out.Commit(&error)) return Fail(error);
  return 0;
}
