// Loading one file for the binding: the library's png_file behind a shared
// owner, the options a load takes, the open-and-load step that runs without
// the GIL, and the exception each outcome raises. Scanners of many files
// call Load for each with the GIL released and RaiseLoad (or their own
// report) afterwards.
#ifndef VXPNG_PY_LOADING_H
#define VXPNG_PY_LOADING_H

#include <pybind11/pybind11.h>

#include <cstring>
#include <memory>
#include <string>

#include "vxpng.h"

namespace vxpng_py {

namespace py = pybind11;

// The library's record of one image; freed with the last owner, with the
// GIL held. Releasing the GIL around the free would mean re-taking it in a
// destructor, and a daemon thread that re-takes it while the interpreter
// shuts down is ended by an unwinding that a destructor turns into
// std::terminate (an abort at exit). Two threads reading large maps showed
// no gain from freeing without the GIL (bench/python_bench.sh).
struct Loaded {
  png_file png;
  Loaded() { std::memset(&png, 0, sizeof png); }
  ~Loaded() { free_png_file(&png); }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
};

// What a load takes, named at every call: with records_only the records
// alone (the picture is not decoded); with any_png a PNG without
// annotation too.
struct LoadOptions {
  bool records_only = false;
  bool any_png = false;
};

// Loads `path` through the library's load flow as `options` say. Needs no
// GIL; never throws.
vxpng_outcome Load(const std::string& path, const LoadOptions& options, png_file* png);

// The same on a whole file's bytes held in memory.
vxpng_outcome LoadMemory(const void* data, size_t size, const LoadOptions& options, png_file* png);

// Raises the outcome's exception: OSError with filename (MemoryError for
// ENOMEM), MemoryError, vxpng.NotAnnotatedError or vxpng.VxPngError.
// Returns for success.
// damage: where the load found the file damaged (vxpng_outcome_detail,
// taken on the thread that loaded), or null.
void RaiseLoad(const vxpng_outcome& outcome, py::handle filename,
               const vxpng_damage* damage = nullptr);

// Load with the GIL released, then RaiseLoad.
std::shared_ptr<Loaded> LoadOrRaise(const std::string& path, py::handle filename,
                                    const LoadOptions& options);

// LoadMemory on a contiguous buffer's bytes, with the GIL released (the
// buffer stays held meanwhile), then RaiseLoad.
std::shared_ptr<Loaded> LoadBufferOrRaise(const py::buffer& data, py::handle filename,
                                          const LoadOptions& options);

}  // namespace vxpng_py

#endif  // VXPNG_PY_LOADING_H
