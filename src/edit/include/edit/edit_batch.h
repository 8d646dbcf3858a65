// Many files edited on N threads. Files are read, changed and written
// beside themselves in parallel, and put in place in input order, so that a
// batch that stops at its first failure has changed exactly the files
// before it. Each directory's leftovers of an interrupted run are removed
// before the first file in it is written.
#ifndef VXPNG_EDIT_EDIT_BATCH_H
#define VXPNG_EDIT_EDIT_BATCH_H

#include <functional>
#include <string>
#include <vector>

#include "edit/file_edit.h"

namespace vxtools {

struct EditJob {
  std::string path;
  const EditPlan* plan;  // outlives the batch
  std::string error;     // set: the job fails with this (a directory that cannot be listed)
};

struct BatchCounts {
  size_t changed = 0, unchanged = 0, failed = 0, would_change = 0, not_run = 0;
};

// Runs the jobs; `sink` gets each report in input order on the calling
// thread. Without keep_going the batch stops at the first failure: the
// jobs after it are reported kNotRun. std::bad_alloc and other exceptions
// end the batch (every thread joined) and are rethrown.
BatchCounts RunEdits(const std::vector<EditJob>& jobs, const EditOptions& options, unsigned threads,
                     bool keep_going, const std::function<void(const EditReport&)>& sink);

}  // namespace vxtools

#endif  // VXPNG_EDIT_EDIT_BATCH_H
