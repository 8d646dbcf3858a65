#include "scan/scan_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <json/value.h>

#include "vxpng.h"

namespace vxtools {

unsigned DefaultJobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

namespace {

// The entry of a file that did not fit in memory (its picture, or its
// text): an error like the library's, written out in full. Throws when even
// that does not fit: then no entry can be made and the scan ends.
ScanEntry OutOfMemoryEntry(const std::string& path, const ScanOptions& options) {
  ScanEntry entry;
  entry.path = path;
  entry.has_code = true;
  entry.code = VXPNG_ENOMEM;
  entry.error = vxpng_strerror(VXPNG_ENOMEM);
  if (options.prepare) options.prepare(entry);
  return entry;
}

// One mutex; three wake-ups, so a thread is woken only when it can go on:
// the walker when the path queue has room, the workers when a path is
// queued and the window has room, the writer when its next entry is done.
class Pool {
 public:
  Pool(InputWalk& walk, const ScanOptions& options, ScanCounts* counts)
      : walk_(walk), options_(options), counts_(counts) {
    window_ = options.window ? options.window : std::max<size_t>(64, 16 * size_t(options.jobs));
    slots_.resize(window_);
    ready_.assign(window_, false);
  }

  bool Run(const std::function<bool(ScanEntry&)>& sink) {
    // Threads that failed to start leave the scan to those that did; the
    // walker and at least one worker are needed. Every thread started is
    // joined whatever ends the scan, so no exception meets a joinable one.
    std::vector<std::thread> threads;
    bool completed = true;
    try {
      threads.reserve(1 + std::max(1u, options_.jobs));
      threads.emplace_back([this] { Walk(); });
      for (unsigned i = 0; i < std::max(1u, options_.jobs); ++i) {
        try {
          threads.emplace_back([this] { Work(); });
        } catch (...) {
          if (threads.size() < 2) throw;
          break;
        }
      }
      completed = Write(sink);
    } catch (...) {
      Fail(std::current_exception());
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    walk_wait_.notify_all();
    work_wait_.notify_all();
    for (std::thread& t : threads) t.join();
    if (error_) std::rethrow_exception(error_);
    return completed;
  }

 private:
  // Hands the finished entries to the sink in input order until the scan
  // ends, fails or the sink stops it (then returns false).
  bool Write(const std::function<bool(ScanEntry&)>& sink) {
    std::vector<ScanEntry> batch;
    for (bool more = true; more;) {
      batch.clear();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        writer_wait_.wait(lock, [&] { return ready_[written_ % window_] || error_ || AllOut(); });
        if (error_) return true;
        // Every finished entry that is next in line, in one go.
        const bool window_was_full = taken_ == written_ + window_;
        while (ready_[written_ % window_]) {
          const size_t slot = written_ % window_;
          batch.push_back(std::move(slots_[slot]));
          slots_[slot] = ScanEntry();
          ready_[slot] = false;
          ++written_;
        }
        more = !AllOut();
        if (window_was_full) work_wait_.notify_all();
      }
      for (ScanEntry& entry : batch) {
        if (!sink(entry)) return false;
      }
    }
    return true;
  }

  // Under the lock: the walk has ended and every path taken is written.
  bool AllOut() const { return walk_done_ && queue_.empty() && written_ == taken_; }

  void Fail(std::exception_ptr error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = error;
      stop_ = true;
    }
    walk_wait_.notify_all();
    work_wait_.notify_all();
    writer_wait_.notify_all();
  }

  void Walk() {
    for (;;) {
      WalkItem item;
      bool more;
      try {
        more = walk_.Next(&item);
      } catch (...) {
        Fail(std::current_exception());
        return;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      if (!more) {
        walk_done_ = true;
        if (counts_) counts_->walk_done = true;
        work_wait_.notify_all();
        writer_wait_.notify_all();
        return;
      }
      walk_wait_.wait(lock, [&] { return stop_ || queue_.size() < options_.walk_ahead; });
      if (stop_) return;
      queue_.push_back(std::move(item));
      if (counts_) ++counts_->found;
      work_wait_.notify_one();
    }
  }

  void Work() {
    for (;;) {
      WalkItem item;
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_wait_.wait(lock, [&] {
          return stop_ || (walk_done_ && queue_.empty()) ||
                 (!queue_.empty() && taken_ < written_ + window_);
        });
        if (stop_ || queue_.empty()) return;
        if (queue_.size() == options_.walk_ahead) walk_wait_.notify_one();
        item = std::move(queue_.front());
        queue_.pop_front();
        index = taken_++;
        if (walk_done_ && queue_.empty()) writer_wait_.notify_one();
      }
      ScanEntry entry;
      try {
        try {
          entry = item.error.empty() ? ScanFile(item.path, options_.verify)
                                     : FailedEntry(item.path, item.error);
          if (options_.prepare) options_.prepare(entry);
        } catch (const std::bad_alloc&) {
          entry = OutOfMemoryEntry(item.path, options_);
        } catch (const Json::RuntimeError&) {
          // JsonCpp's report of a failed allocation.
          entry = OutOfMemoryEntry(item.path, options_);
        }
      } catch (...) {
        Fail(std::current_exception());
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[index % window_] = std::move(entry);
      ready_[index % window_] = true;
      if (index == written_) writer_wait_.notify_one();
    }
  }

  InputWalk& walk_;
  const ScanOptions& options_;
  ScanCounts* counts_;
  size_t window_;

  std::mutex mutex_;
  std::condition_variable walk_wait_;
  std::condition_variable work_wait_;
  std::condition_variable writer_wait_;
  std::deque<WalkItem> queue_;
  bool walk_done_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  size_t taken_ = 0;    // paths handed to workers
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

}  // namespace vxtools
