#include "scan/scan_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "vxpng.h"

namespace vxpng {

unsigned DefaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

class Pool {
 public:
  Pool(InputWalk& walk, const ScanOptions& options, ScanCounts* counts)
      : walk_(walk), options_(options), counts_(counts) {
    window_ = options.window ? options.window : std::max<size_t>(64, 16 * size_t(options.jobs));
    slots_.resize(window_);
    ready_.assign(window_, false);
  }

  bool Run(const std::function<bool(ScanEntry&)>& sink) {
    std::thread walker([this] { Walk(); });
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::max(1u, options_.jobs); ++i) workers.emplace_back([this] { Work(); });

    bool completed = true;
    for (size_t out = 0;; ++out) {
      ScanEntry entry;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t slot = out % window_;
        changed_.wait(lock, [&] { return ready_[slot] || (walk_done_ && out >= taken_ && queue_.empty()); });
        if (!ready_[slot]) break;  // every entry is out
        entry = std::move(slots_[slot]);
        slots_[slot] = ScanEntry();
        ready_[slot] = false;
        written_ = out + 1;
      }
      changed_.notify_all();
      if (!sink(entry)) {
        completed = false;
        break;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers) t.join();
    walker.join();
    return completed;
  }

 private:
  void Walk() {
    for (;;) {
      WalkItem item;
      bool more;
      try {
        more = walk_.Next(&item);
      } catch (const std::bad_alloc&) {
        item = WalkItem{};
        item.error = vxpng_strerror(VXPNG_ENOMEM);
        more = true;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      if (!more) {
        walk_done_ = true;
        if (counts_) counts_->walk_done = true;
        changed_.notify_all();
        return;
      }
      changed_.wait(lock, [&] { return stop_ || queue_.size() < options_.walk_ahead; });
      if (stop_) return;
      queue_.push_back(std::move(item));
      if (counts_) ++counts_->found;
      changed_.notify_all();
    }
  }

  void Work() {
    for (;;) {
      WalkItem item;
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || (walk_done_ && queue_.empty()) ||
                 (!queue_.empty() && taken_ < written_ + window_);
        });
        if (stop_ || queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
        index = taken_++;
      }
      changed_.notify_all();
      ScanEntry entry;
      try {
        entry = item.error.empty() ? ScanFile(item.path, options_.verify)
                                   : FailedEntry(item.path, item.error);
      } catch (const std::bad_alloc&) {
        entry = ScanEntry();
        entry.path = item.path;
        entry.has_code = true;
        entry.code = VXPNG_ENOMEM;
        entry.error = vxpng_strerror(VXPNG_ENOMEM);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[index % window_] = std::move(entry);
        ready_[index % window_] = true;
      }
      changed_.notify_all();
    }
  }

  InputWalk& walk_;
  const ScanOptions& options_;
  ScanCounts* counts_;
  size_t window_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WalkItem> queue_;
  bool walk_done_ = false;
  bool stop_ = false;
  size_t taken_ = 0;    // entries handed to workers
  size_t written_ = 0;  // entries handed to the sink
  std::vector<ScanEntry> slots_;
  std::vector<bool> ready_;
};

}  // namespace

bool RunScan(InputWalk& walk, const ScanOptions& options,
             const std::function<bool(ScanEntry&)>& sink, ScanCounts* counts) {
  Pool pool(walk, options, counts);
  return pool.Run(sink);
}

}  // namespace vxpng
