// vxpng._vxpng.scan_columns, scan_start, scan_walk and scan_column_kinds: the
// scanner core of vxpng-scan for vxpng.scan, vxpng.dask and vxpng-check. The
// scan runs without the GIL; its cells become NumPy arrays and lists for the
// pandas frame afterwards.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "binding_registry.h"
#include "gil.h"
#include "scan/input_walk.h"
#include "scan/scan_cells.h"
#include "scan/scan_columns.h"
#include "scan/scan_pool.h"

namespace vxpng_py {
namespace {

// One column's cells as they arrive, in the form its frame column takes.
struct ColumnCells {
  std::vector<int64_t> integers;
  std::vector<double> reals;
  std::vector<std::string> texts;
  std::vector<bool> missing;
};

std::vector<std::string> PathBytes(const py::list& paths) {
  std::vector<std::string> result;
  for (py::handle path : paths) result.push_back(path.cast<std::string>());
  return result;
}

// Text of the scan: a path as the file system's bytes give it back
// (os.fsdecode); every other text is UTF-8 already.
py::object TextObject(const std::string& text, bool is_path) {
  if (is_path) {
    PyObject* decoded =
        PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(decoded);
  }
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!decoded) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(decoded);
}

// Reads every file of `paths` into `cells`, one per column, until `stop`
// (if given) is set; touches no Python object, so it runs without the GIL
// and on any thread.
void CollectCells(const std::vector<std::string>& paths, unsigned jobs, bool verify,
                  std::vector<ColumnCells>* cells, const std::atomic<bool>* stop = nullptr) {
  const std::vector<vxtools::ScanColumn>& columns = vxtools::ScanColumns();
  cells->assign(columns.size(), ColumnCells());
  vxtools::ScanOptions options;
  options.jobs = jobs ? jobs : vxtools::DefaultJobs();
  options.verify = verify;
  options.prepare = [](vxtools::ScanEntry& entry) {
    entry.cells = vxtools::RowCells(entry);
    entry.records = {};
  };
  vxtools::InputWalk walk(paths, nullptr);
  vxtools::RunScan(walk, options, [&](vxtools::ScanEntry& entry) {
    for (size_t c = 0; c < columns.size(); ++c) {
      vxtools::ScanCell& cell = entry.cells[c];
      ColumnCells& column = (*cells)[c];
      column.missing.push_back(cell.missing);
      switch (columns[c].type) {
        case vxtools::ColumnType::kInteger:
          column.integers.push_back(cell.integer);
          break;
        case vxtools::ColumnType::kReal:
          column.reals.push_back(cell.real);
          break;
        case vxtools::ColumnType::kText:
          column.texts.push_back(std::move(cell.text));
          break;
      }
    }
    return !(stop && stop->load(std::memory_order_relaxed));
  });
}

// {column name: values}: integer columns as (int64 array, bool mask of
// missing cells), real columns as (float64 array, bool mask), a stored NaN
// unmasked, text columns as lists of str or None. Keys in column order.
py::dict ColumnsOf(const std::vector<ColumnCells>& cells) {
  // NumPy imported as Python imports it before the first array: pybind11's
  // own first import of it, made by two threads at once, has each wait for
  // the other (`import vxpng` does not import NumPy).
  py::module_::import("numpy");
  const std::vector<vxtools::ScanColumn>& columns = vxtools::ScanColumns();
  py::dict result;
  for (size_t c = 0; c < columns.size(); ++c) {
    const ColumnCells& column = cells[c];
    const size_t rows = column.missing.size();
    switch (columns[c].type) {
      case vxtools::ColumnType::kInteger: {
        py::array_t<int64_t> values(rows);
        py::array_t<bool> mask(rows);
        auto v = values.mutable_unchecked<1>();
        auto m = mask.mutable_unchecked<1>();
        for (size_t r = 0; r < rows; ++r) {
          v(r) = column.missing[r] ? 0 : column.integers[r];
          m(r) = column.missing[r];
        }
        result[columns[c].name.c_str()] = py::make_tuple(values, mask);
        break;
      }
      case vxtools::ColumnType::kReal: {
        // NaN where missing too, so the values alone read as plain floats.
        py::array_t<double> values(rows);
        py::array_t<bool> mask(rows);
        auto v = values.mutable_unchecked<1>();
        auto m = mask.mutable_unchecked<1>();
        for (size_t r = 0; r < rows; ++r) {
          v(r) = column.missing[r] ? std::numeric_limits<double>::quiet_NaN() : column.reals[r];
          m(r) = column.missing[r];
        }
        result[columns[c].name.c_str()] = py::make_tuple(values, mask);
        break;
      }
      case vxtools::ColumnType::kText: {
        // Record texts repeat from file to file (a device's serial, a
        // format name): a text equal to the last one shown shares its object.
        py::list values(rows);
        const bool is_path = columns[c].is_path;
        py::object previous;
        const std::string* previous_text = nullptr;
        for (size_t r = 0; r < rows; ++r) {
          if (column.missing[r]) {
            values[r] = py::none();
            continue;
          }
          if (!previous_text || *previous_text != column.texts[r]) {
            previous = TextObject(column.texts[r], is_path);
            previous_text = &column.texts[r];
          }
          values[r] = previous;
        }
        result[columns[c].name.c_str()] = values;
        break;
      }
    }
  }
  return result;
}

py::dict ScanColumnsNative(const py::list& paths, unsigned jobs, bool verify) {
  std::vector<std::string> files = PathBytes(paths);
  std::vector<ColumnCells> cells;
  {
    GilReleased release;
    CollectCells(files, jobs, verify, &cells);
  }
  return ColumnsOf(cells);
}

// A scan on a thread of its own, started by scan_start and read by
// columns(): the caller goes on meanwhile (vxpng-check imports NumPy and its
// rules while the files are read). The thread touches no Python object.
class ScanJob {
 public:
  ScanJob(std::vector<std::string> paths, unsigned jobs, bool verify)
      : state_(std::make_shared<State>()) {
    state_->paths = std::move(paths);
    state_->jobs = jobs;
    state_->verify = verify;
    try {
      thread_ = std::thread([state = state_] { state->Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: columns() reads the files itself.
    }
  }
  ScanJob(ScanJob&&) = default;
  ScanJob& operator=(ScanJob&&) = delete;
  ScanJob(const ScanJob&) = delete;
  ScanJob& operator=(const ScanJob&) = delete;
  // A job dropped unread still ends before its cells go.
  ~ScanJob() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the scan (without the GIL) and gives its columns as
  // scan_columns does; a failure of the scan is raised here.
  py::dict Columns() {
    {
      GilReleased release;
      if (thread_.joinable()) {
        thread_.join();
      } else if (!state_->ran) {
        state_->Run();
      }
    }
    if (state_->error) std::rethrow_exception(state_->error);
    return ColumnsOf(state_->cells);
  }

  // Stops the scan after the file it is at (the caller will not use it).
  void Cancel() { state_->stop = true; }

 private:
  struct State {
    std::vector<std::string> paths;
    unsigned jobs = 0;
    bool verify = false;
    bool ran = false;
    std::atomic<bool> stop{false};
    std::vector<ColumnCells> cells;
    std::exception_ptr error;

    void Run() {
      ran = true;
      try {
        CollectCells(paths, jobs, verify, &cells, &stop);
      } catch (...) {
        error = std::current_exception();
      }
    }
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// The files a scan of `paths` reads, in its order, as bytes; a directory
// that cannot be listed is listed itself (its scan reports the error).
py::list ScanWalk(const py::list& paths) {
  std::vector<std::string> files;
  {
    vxtools::InputWalk walk(PathBytes(paths), nullptr);
    GilReleased release;
    vxtools::WalkItem item;
    while (walk.Next(&item)) files.push_back(item.path);
  }
  py::list result;
  for (const std::string& file : files) result.append(py::bytes(file));
  return result;
}

// [(name, kind)] with kind "integer", "real" or "text", in column order.
py::list ColumnKinds() {
  py::list result;
  for (const vxtools::ScanColumn& column : vxtools::ScanColumns())
    result.append(py::make_tuple(column.name, vxtools::ColumnTypeName(column.type)));
  return result;
}

void Register(py::module_& m) {
  m.def("scan_columns", &ScanColumnsNative, py::arg("paths"), py::arg("jobs"), py::arg("verify"),
        "Scans the files and directories `paths` (bytes) like vxpng-scan; returns the columns.");
  // Returned by value, not by pointer: a returned pointer is freed twice
  // when registering it fails (see Image).
  py::class_<ScanJob>(m, "ScanJob", "A scan running on a thread of its own.")
      .def("columns", &ScanJob::Columns,
           "Waits for the scan to end; the columns, as scan_columns gives them.")
      .def("cancel", &ScanJob::Cancel, "Stops the scan soon; its columns are then partial.");
  m.def(
      "scan_start",
      [](const py::list& paths, unsigned jobs, bool verify) {
        return ScanJob(PathBytes(paths), jobs, verify);
      },
      py::arg("paths"), py::arg("jobs"), py::arg("verify"),
      "Starts scan_columns' scan on a thread of its own and returns at once.");
  m.def("scan_walk", &ScanWalk, py::arg("paths"),
        "The files a scan of `paths` (bytes) reads, in order, as bytes.");
  m.def("scan_column_kinds", &ColumnKinds, "[(column name, 'integer' | 'real' | 'text')].");
}

const Binding kBinding("scan", &Register);

}  // namespace
}  // namespace vxpng_py
