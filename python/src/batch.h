// Loading many sources at once on native threads, without the GIL: each
// into a map of the library's own or straight into its slice of a stack.
#ifndef VXPNG_PY_BATCH_H
#define VXPNG_PY_BATCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loading.h"
#include "vxpng.h"

namespace vxpng_py {

// One source: a path's encoded bytes, or a whole file's bytes in memory
// (held by the caller for the whole batch).
struct BatchSource {
  bool is_path = false;
  std::string path;
  const void* data = nullptr;
  size_t size = 0;
};

// What imread makes of a picture's header: its shape and sample depth.
struct FrameShape {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t channels = 0;
  uint8_t bit_depth = 0;
  // Bytes of one frame decoded in place: 8- and 16-bit samples, packed.
  size_t FrameBytes() const { return size_t(width) * channels * (bit_depth / 8) * height; }
};

struct BatchJob {
  std::vector<BatchSource> sources;
  bool any_png = true;
  // Every picture must have this shape and dtype; null: any.
  const FrameShape* shape = nullptr;
  // With shape of 8 or 16 bits: picture i is decoded at stack + i *
  // shape->FrameBytes(). Null: each into a map of the library's own.
  uint8_t* stack = nullptr;
};

struct BatchResult {
  bool ok = false;
  vxpng_outcome outcome{};
  // Where the load found damage, taken on the thread that loaded.
  vxpng_damage damage{};
  // Loaded, but with another shape or dtype than the job's (found).
  bool mismatch = false;
  FrameShape found;
  // The picture in a map of its own; null when it went into the stack.
  std::shared_ptr<Loaded> loaded;
};

// Loads the job's sources on `threads` threads (the calling one among
// them), taking them in input order; once one fails no further source is
// started. Every source before the first failed one has then been loaded,
// so the first result that is not ok is the first failure in input order,
// whatever the number of threads. Needs no GIL; never throws.
void RunBatch(const BatchJob& job, unsigned threads, std::vector<BatchResult>* results);

}  // namespace vxpng_py

#endif  // VXPNG_PY_BATCH_H
