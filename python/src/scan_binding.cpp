// vxpng._vxpng.scan_columns, scan_start, scan_walk and scan_column_kinds: the
// scanner core of vxpng-scan for vxpng.scan, vxpng.dask and vxpng-check. The
// scan runs without the GIL; its cells become NumPy arrays and lists for the
// pandas frame afterwards. scan_cell_texts and scan_column_places: the cells
// as its writers print them, for the viewer's export.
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
#include "scan/scan_writers.h"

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
        // Filled through the C API: pybind11's item assignment costs more
        // than the rest of the conversion for a set of thousands of files.
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(rows));
        if (!list) throw py::error_already_set();
        py::list values = py::reinterpret_steal<py::list>(list);
        const bool is_path = columns[c].is_path;
        py::object previous;
        const std::string* previous_text = nullptr;
        for (size_t r = 0; r < rows; ++r) {
          PyObject* item = Py_None;
          if (!column.missing[r]) {
            const std::string& cell = column.texts[r];
            // Paths differ from file to file: no comparison for them.
            if (is_path || !previous_text || *previous_text != cell) {
              previous = TextObject(cell, is_path);
              previous_text = &cell;
            }
            item = previous.ptr();
          }
          Py_INCREF(item);
          PyList_SET_ITEM(list, static_cast<Py_ssize_t>(r), item);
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

const vxtools::ScanColumn& NamedColumn(const std::string& name) {
  for (const vxtools::ScanColumn& column : vxtools::ScanColumns())
    if (column.name == name) return column;
  throw py::key_error("no scan column " + name);
}

// A text column's cell as scan_columns gives it back (str or None): the
// same text the scan's writers took, a path as its file system bytes.
vxtools::ScanCell TextCell(const vxtools::ScanColumn& column, py::handle text) {
  vxtools::ScanCell cell;
  if (text.is_none()) return cell;
  cell.missing = false;
  if (column.is_path) {
    PyObject* bytes = PyUnicode_EncodeFSDefault(text.ptr());
    if (!bytes) throw py::error_already_set();
    cell.text = py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
  } else {
    cell.text = text.cast<std::string>();
  }
  return cell;
}

// Each cell of the column `name` as vxpng-scan writes it: form "csv" (or
// "csv-safe") the CSV row's cell, "" for a missing one; "json" the JSON
// line's value, None for a missing cell (a record's member then: the
// record is absent). `cells` as scan_columns gives the column.
py::list CellTexts(const std::string& name, const py::object& cells, const std::string& form) {
  const vxtools::ScanColumn& column = NamedColumn(name);
  const bool json = form == "json";
  const bool safe = form == "csv-safe";
  if (!json && !safe && form != "csv")
    throw py::value_error("form must be 'csv', 'csv-safe' or 'json', not '" + form + "'");
  std::vector<vxtools::ScanCell> values;
  if (column.type == vxtools::ColumnType::kText) {
    for (py::handle text : py::list(cells)) values.push_back(TextCell(column, text));
  } else {
    const py::tuple pair(cells);
    const py::array_t<bool> mask = pair[1].cast<py::array_t<bool>>();
    const auto m = mask.unchecked<1>();
    if (column.type == vxtools::ColumnType::kInteger) {
      const auto v = pair[0].cast<py::array_t<int64_t, py::array::forcecast>>();
      const auto a = v.unchecked<1>();
      if (a.shape(0) != m.shape(0)) throw py::value_error("values and mask differ in length");
      for (py::ssize_t r = 0; r < a.shape(0); ++r) {
        vxtools::ScanCell cell;
        cell.missing = m(r);
        cell.integer = a(r);
        values.push_back(cell);
      }
    } else {
      const auto v = pair[0].cast<py::array_t<double, py::array::forcecast>>();
      const auto a = v.unchecked<1>();
      if (a.shape(0) != m.shape(0)) throw py::value_error("values and mask differ in length");
      for (py::ssize_t r = 0; r < a.shape(0); ++r) {
        vxtools::ScanCell cell;
        cell.missing = m(r);
        cell.real = a(r);
        values.push_back(cell);
      }
    }
  }
  py::list result;
  for (const vxtools::ScanCell& cell : values) {
    if (json && cell.missing) {
      result.append(py::none());
      continue;
    }
    std::string text;
    if (json)
      text = vxtools::CellJson(column.type, cell);
    else
      vxtools::AppendCsvValue(&text, column.type, cell, safe);
    // A path's bytes that are not UTF-8 come back as the scan prints them:
    // the bytes, held as lone surrogates (os.fsdecode).
    result.append(TextObject(text, column.is_path));
  }
  return result;
}

// [(name, place)]: where each column's value stands in a JSON line, as a
// tuple of keys (("path",), ("records", "DEVICE_INFO", "MODEL_TYPE",
// "model_type")), and its CSV header cell.
py::list ColumnPlaces() {
  py::list result;
  for (const vxtools::ScanColumn& column : vxtools::ScanColumns()) {
    py::list place;
    if (column.record) {
      place.append("records");
      place.append(column.record->key);
      if (column.field->object) place.append(column.field->object);
      place.append(column.field->key);
    } else {
      place.append(column.name);
    }
    std::string header;
    vxtools::AppendCsvCell(&header, column.name);
    result.append(py::make_tuple(column.name, py::tuple(place), header));
  }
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
  m.def("scan_cell_texts", &CellTexts, py::arg("name"), py::arg("cells"), py::arg("form"),
        "The cells of column `name` (as scan_columns gives it) as vxpng-scan writes them.");
  m.def("scan_column_places", &ColumnPlaces,
        "[(column name, its keys in a JSON line, its CSV header cell)].");
}

const Binding kBinding("scan", &Register);

}  // namespace
}  // namespace vxpng_py
