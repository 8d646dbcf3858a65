#include "batch.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace vxpng_py {

namespace {

FrameShape ShapeOf(const png_file& png) {
  FrameShape shape;
  shape.width = png.width;
  shape.height = png.height;
  shape.channels = png.channels;
  shape.bit_depth = png.bit_depth;
  return shape;
}

// Same array shape and dtype as imread gives (uint16 for 16 bits, uint8
// for every other depth).
bool SameArray(const FrameShape& a, const FrameShape& b) {
  return a.width == b.width && a.height == b.height && a.channels == b.channels &&
         (a.bit_depth == 16) == (b.bit_depth == 16);
}

vxpng_outcome LoadSource(const BatchSource& source, const vxpng_load_options& options,
                         png_file* png) {
  vxpng_outcome outcome;
  if (source.is_path)
    vxpng_load_path(source.path.c_str(), &options, png, &outcome);
  else
    vxpng_load_memory(source.data, source.size, &options, png, &outcome);
  return outcome;
}

// With one_thread, each picture decodes on its worker alone: the workers
// already keep every core busy, and a second decode thread per picture
// would only add hand-offs between them.
bool LoadOne(const BatchJob& job, size_t index, bool one_thread, BatchResult* result) {
  const BatchSource& source = job.sources[index];
  uint32_t flags = job.any_png ? VXPNG_LOAD_ANY_PNG : 0u;
  if (one_thread) flags |= VXPNG_LOAD_PIPELINE_SET;
  vxpng_load_options options{flags, one_thread ? UINT64_MAX : 0, nullptr, 0, 0};
  const bool in_place = job.stack && job.shape && job.shape->bit_depth >= 8;
  if (in_place) {
    const size_t frame = job.shape->FrameBytes();
    options.into = job.stack + index * frame;
    options.into_size = frame;
  }
  try {
    auto loaded = std::make_shared<Loaded>();
    result->outcome = LoadSource(source, options, &loaded->png);
    vxpng_outcome_detail(&result->damage);
    if (result->outcome.status == VXPNG_STATUS_LOADED) {
      result->found = ShapeOf(loaded->png);
      if (job.shape && !SameArray(result->found, *job.shape)) {
        result->mismatch = true;
        return false;
      }
      if (in_place && result->found.bit_depth != job.shape->bit_depth) {
        // Fewer bits a sample, the same array: decoded again into a map of
        // its own, which the caller unpacks into the slice.
        free_png_file(&loaded->png);
        options.into = nullptr;
        options.into_size = 0;
        result->outcome = LoadSource(source, options, &loaded->png);
        vxpng_outcome_detail(&result->damage);
        result->ok = result->outcome.status == VXPNG_STATUS_LOADED;
        if (result->ok) result->loaded = std::move(loaded);
        return result->ok;
      }
      if (!in_place) result->loaded = std::move(loaded);
      result->ok = true;
      return true;
    }
    if (in_place && result->outcome.status == VXPNG_STATUS_FAULT &&
        result->outcome.code == VXPNG_EARG) {
      // Too big for its slice, or damaged: loaded into a map of its own,
      // it tells which, with the code imread would give.
      options.into = nullptr;
      options.into_size = 0;
      result->outcome = LoadSource(source, options, &loaded->png);
      vxpng_outcome_detail(&result->damage);
      if (result->outcome.status == VXPNG_STATUS_LOADED) {
        result->found = ShapeOf(loaded->png);
        result->mismatch = !SameArray(result->found, *job.shape);
        result->ok = !result->mismatch;
        if (result->ok) result->loaded = std::move(loaded);
        return result->ok;
      }
    }
  } catch (const std::bad_alloc&) {
    result->outcome = vxpng_outcome{VXPNG_STATUS_NO_MEMORY, VXPNG_ENOMEM, 0};
  }
  return false;
}

}  // namespace

void RunBatch(const BatchJob& job, unsigned threads, std::vector<BatchResult>* results) {
  const size_t count = job.sources.size();
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const size_t extra = threads > 1 ? std::min<size_t>(threads, count) - 1 : 0;
  const bool one_thread = extra > 0;
  auto work = [&]() {
    while (!failed.load(std::memory_order_relaxed)) {
      const size_t index = next.fetch_add(1);
      if (index >= count) return;
      if (!LoadOne(job, index, one_thread, &(*results)[index])) failed.store(true);
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(extra);
    for (size_t i = 0; i < extra; ++i) pool.emplace_back(work);
  } catch (const std::exception&) {
    // Fewer threads than asked for (none left, or no memory): the ones
    // started and this one do the work.
  }
  work();
  for (std::thread& thread : pool) thread.join();
}

}  // namespace vxpng_py
