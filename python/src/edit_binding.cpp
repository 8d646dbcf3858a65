// vxpng._vxpng.edit_files and diff_files: the cores of vxpng-edit and
// vxpng-diff for vxpng.update, vxpng.write_back and vxpng.diff. Member
// names and values are checked before any file is touched; the batch runs
// without the GIL.
#include <json/writer.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "binding_registry.h"
#include "diff/file_diff.h"
#include "edit/edit_batch.h"
#include "edit/member_value.h"
#include "gil.h"
#include "records/document_text.h"
#include "scan/scan_pool.h"

namespace vxpng_py {
namespace {

// (path, [(member, value text)], [record keys to delete], file_size,
// mtime_ns, from a table).
using JobArgs = std::tuple<std::string, std::vector<std::pair<std::string, std::string>>,
                           std::vector<std::string>, std::optional<unsigned long long>,
                           std::optional<long long>, bool>;
// (outcome, changes, error or None), in the order of the jobs.
using Report = std::tuple<std::string, std::string, std::optional<std::string>>;

// Works in three steps: turn all arguments into plans, run the batch, turn the reports into
// tuples. An std::invalid_argument from the first step reaches Python as ValueError, and a mistake
// in the last job therefore stops the first one too.
std::vector<Report> EditFiles(const std::vector<JobArgs>& args, bool create, bool backup,
                              bool dry_run, bool keep_going, bool force, unsigned threads) {
  // Sized once and never grown, because each job keeps a pointer to its plan and a reallocation
  // would leave those pointers dangling.
  std::vector<vxtools::EditPlan> plans(args.size());
  std::vector<vxtools::EditJob> jobs;
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& [path, sets, deletes, size, mtime, from_table] = args[i];
    vxtools::EditPlan& plan = plans[i];
    for (const auto& [name, text] : sets) {
      vxtools::MemberSet set;
      std::string error;
      if (!vxtools::FindMember(name, &set.member, &error))
        throw std::invalid_argument(name + ": " + error);
      // The value is parsed by the member's field before it is checked, and the check is skipped
      // when parsing fails, so error describes the first problem.
      if (!vxtools::ParseValue(*set.member.field, text, &set.value, &error) ||
          !vxtools::CheckValue(set.member, set.value, &error))
        throw std::invalid_argument(name + ": " + error);
      plan.sets.push_back(std::move(set));
    }
    for (const std::string& key : deletes) {
      const vxtools::RecordLayout* layout = vxtools::FindRecord(key.c_str());
      if (!layout) throw std::invalid_argument("unknown record '" + key + "'");
      // One bit for each chunk id: id 3 sets the value 8. Naming a record twice changes nothing.
      plan.deletes |= 1u << layout->chunk_id;
    }
    plan.from_table = from_table;
    // The stamp needs both the file size and the modification time; one given alone is ignored.
    plan.has_stamp = size.has_value() && mtime.has_value();
    if (plan.has_stamp) plan.stamp = {*size, *mtime};
    jobs.push_back({path, &plan, {}});
  }
  vxtools::EditOptions options;
  options.create = create;
  options.backup = backup;
  options.dry_run = dry_run;
  options.force = force;
  std::vector<vxtools::EditReport> reports;
  {
    // From here to the end of the block no Python object may be touched. The callback keeps to
    // that by appending to a C++ vector; the Python values are made after the GIL is back.
    GilReleased release;
    // A thread count of 0 selects the default number of jobs.
    vxtools::RunEdits(jobs, options, threads ? threads : vxtools::DefaultJobs(), keep_going,
                      [&](const vxtools::EditReport& r) { reports.push_back(r); });
  }
  std::vector<Report> out;
  for (const vxtools::EditReport& r : reports) {
    std::optional<std::string> error;
    // The error stays None for the other outcomes. A job that was not reached gets a fixed text,
    // so the caller can tell it from one that failed itself.
    if (r.outcome == vxtools::EditOutcome::kFailed) error = r.error;
    if (r.outcome == vxtools::EditOutcome::kNotRun)
      error = "not reached: the batch stopped at a failure";
    out.emplace_back(vxtools::OutcomeName(r.outcome), vxtools::ChangesText(r.changes), error);
  }
  return out;
}

// (the comparison as vxpng-diff --format json gives it, or None; the error).
std::pair<std::optional<std::string>, std::optional<std::string>> DiffFiles(const std::string& a,
                                                                            const std::string& b,
                                                                            double tolerance,
                                                                            bool pictures) {
  vxtools::DiffImage x, y;
  std::string error, json;
  {
    // Loading and comparing use C++ data alone, including the two path strings, so other Python
    // threads can run meanwhile.
    GilReleased release;
    // The second file is loaded only when the first succeeded, so error belongs to the file that
    // failed first.
    if (x.Load(a, pictures, &error) && y.Load(b, pictures, &error)) {
      const vxtools::FileDiff diff = vxtools::DiffImages(x, y, tolerance, pictures);
      json = Json::writeString(vxtools::OneLineWriterSettings(), vxtools::FileDiffJson(diff, a, b));
    }
  }
  // The error text alone tells failure from success, so a load that fails has to fill it in.
  // Exactly one half of the returned pair is set.
  if (!error.empty()) return {std::nullopt, error};
  return {json, std::nullopt};
}

// No argument has a default here, so the Python caller must pass them all.
void RegisterEdit(py::module_& m) {
  m.def("edit_files", &EditFiles, py::arg("jobs"), py::arg("create"), py::arg("backup"),
        py::arg("dry_run"), py::arg("keep_going"), py::arg("force"), py::arg("threads"),
        "Edits files in place as vxpng-edit does: [(outcome, changes, error)] in job order.");
  m.def("diff_files", &DiffFiles, py::arg("a"), py::arg("b"), py::arg("tolerance"),
        py::arg("pictures"), "(JSON of the comparison or None, error or None).");
}

// The name is the registry key and fixes the order of registration: "catalogue" comes before
// "edit". A second binding with the same name would replace this one.
const Binding kBinding("edit", &RegisterEdit);

}  // namespace
}  // namespace vxpng_py
