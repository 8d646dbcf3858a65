#include "edit/edit_batch.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "os/replace.h"
#include "records/atomic_file.h"

namespace vxtools {
namespace {

class Batch {
 public:
  Batch(const std::vector<EditJob>& jobs, const EditOptions& options, bool keep_going)
      : jobs_(jobs),
        options_(options),
        keep_going_(keep_going),
        reports_(jobs.size()),
        done_(jobs.size(), false) {
    options_.sync_directory = false;  // each directory once, at the end
  }

  void Work() {
    try {
      for (;;) {
        size_t index;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (next_ >= jobs_.size() || stopped_ || error_) return;
          index = next_++;
        }
        Edit(index);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      changed_.notify_all();
    }
  }

  // Hands the reports to the sink in order as they come.
  void Drain(const std::function<void(const EditReport&)>& sink, BatchCounts* counts) {
    for (size_t i = 0; i < jobs_.size(); ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_[i] || error_ || (stopped_ && i >= next_); });
        if (error_) return;
        if (!done_[i]) {
          reports_[i].path = jobs_[i].path;
          reports_[i].outcome = EditOutcome::kNotRun;
        }
      }
      const EditReport& r = reports_[i];
      switch (r.outcome) {
        case EditOutcome::kChanged:
          ++counts->changed;
          break;
        case EditOutcome::kUnchanged:
          ++counts->unchanged;
          break;
        case EditOutcome::kFailed:
          ++counts->failed;
          break;
        case EditOutcome::kWouldChange:
          ++counts->would_change;
          break;
        case EditOutcome::kNotRun:
          ++counts->not_run;
          break;
      }
      sink(r);
    }
  }

  std::exception_ptr error() const { return error_; }

  // Starts no more files (the reports can no longer be given).
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  void SyncDirectories() {
    for (const std::string& dir : written_dirs_) SyncDirectory(dir);
  }

 private:
  void Edit(size_t index) {
    const EditJob& job = jobs_[index];
    FileEdit edit(job.path, *job.plan, options_);
    bool ok = false;
    if (job.error.empty()) {
      if (!options_.dry_run) CleanDirectory(DirectoryOf(job.path));
      ok = edit.Prepare();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // In order: the file before this one is in place (or failed) first.
    if (!keep_going_)
      changed_.wait(lock, [&] { return committed_ == index || stopped_ || error_; });
    if (error_) return;
    if (stopped_) {
      edit.Abandon();
      reports_[index].path = job.path;
      reports_[index].outcome = EditOutcome::kNotRun;
      done_[index] = true;
      changed_.notify_all();
      return;
    }
    if (ok) {
      ok = edit.Commit();
      if (ok && edit.report().outcome == EditOutcome::kChanged)
        written_dirs_.insert(DirectoryOf(job.path));
    }
    reports_[index] = edit.report();
    if (!job.error.empty()) {
      reports_[index].outcome = EditOutcome::kFailed;
      reports_[index].error = job.error;
      ok = false;
    }
    done_[index] = true;
    if (!ok && !keep_going_) stopped_ = true;
    ++committed_;
    changed_.notify_all();
  }

  // Removes this run's kind of temporary files left in dir by a run that
  // was killed; once per directory, before any file there is written.
  void CleanDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(clean_mutex_);
    if (cleaned_.insert(dir).second) RemoveLeftovers(dir, kEditTag);
  }

  const std::vector<EditJob>& jobs_;
  EditOptions options_;
  const bool keep_going_;
  std::vector<EditReport> reports_;
  std::vector<bool> done_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;
  size_t committed_ = 0;
  bool stopped_ = false;
  std::exception_ptr error_;
  std::mutex clean_mutex_;
  std::set<std::string> cleaned_;
  std::set<std::string> written_dirs_;
};

}  // namespace

BatchCounts RunEdits(const std::vector<EditJob>& jobs, const EditOptions& options, unsigned threads,
                     bool keep_going, const std::function<void(const EditReport&)>& sink) {
  Batch batch(jobs, options, keep_going);
  BatchCounts counts;
  if (threads < 1) threads = 1;
  if (threads > jobs.size()) threads = static_cast<unsigned>(jobs.size() ? jobs.size() : 1);
  std::vector<std::thread> workers;
  workers.reserve(threads);  // before any thread runs: nothing below reallocates
  std::exception_ptr sink_error;
  // The calling thread drains the reports; the workers edit. A worker that
  // cannot start (no memory, no thread) leaves its share to the others.
  for (unsigned t = 0; t < threads; ++t) {
    try {
      workers.emplace_back([&batch] { batch.Work(); });
    } catch (...) {
      break;
    }
  }
  if (workers.empty()) {
    batch.Work();
    batch.Drain(sink, &counts);
  } else {
    try {
      batch.Drain(sink, &counts);
    } catch (...) {
      sink_error = std::current_exception();
      batch.Stop();
    }
  }
  for (std::thread& w : workers) w.join();
  if (sink_error) std::rethrow_exception(sink_error);
  if (batch.error()) std::rethrow_exception(batch.error());
  batch.SyncDirectories();
  return counts;
}

}  // namespace vxtools
