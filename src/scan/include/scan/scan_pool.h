// Scans the walk's files on N worker threads and hands the entries to one
// sink in input order. At most N files are open at a time; finished entries
// wait in a window of fixed size for their turn, and the walk runs at most a
// fixed number of paths ahead, so memory does not grow with the file count.
#ifndef VXPNG_SCAN_POOL_H
#define VXPNG_SCAN_POOL_H

#include <atomic>
#include <cstddef>
#include <functional>

#include "scan/input_walk.h"
#include "scan/scan_entry.h"

namespace vxtools {

struct ScanOptions {
  unsigned jobs = 1;
  bool verify = false;
  size_t window = 0;          // finished entries held; 0: 16 per job, at least 64
  size_t walk_ahead = 65536;  // paths listed ahead of the workers
  // Runs on the worker thread after each file, so output formatting is
  // spread over the workers too (may be empty).
  std::function<void(ScanEntry&)> prepare;
};

// Progress the sink's thread may read: paths found so far, and whether the
// walk has ended (then `found` is the total).
struct ScanCounts {
  std::atomic<size_t> found{0};
  std::atomic<bool> walk_done{false};
};

// Runs the scan on the calling thread's behalf; `sink` runs on the calling
// thread, once per entry in input order, and returns false to stop the scan.
// Returns false when the sink stopped it. A file that runs out of memory gets
// an error entry (VXPNG_ENOMEM). An error that leaves a file without an entry,
// or in the walk or the sink, ends the scan: every thread is joined and the
// error rethrown. So does a failure to start the walker or the first worker
// (std::system_error); workers past the first that fail to start are done
// without.
bool RunScan(InputWalk& walk, const ScanOptions& options,
             const std::function<bool(ScanEntry&)>& sink, ScanCounts* counts = nullptr);

// The number of cores, at least 1.
unsigned DefaultJobs();

}  // namespace vxtools

#endif  // VXPNG_SCAN_POOL_H
