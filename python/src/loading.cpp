/*
 * Turns a path or a buffer into a shared Loaded, or into a Python exception. The OrRaise functions
 * allocate the owner, fill its png_file and fetch the damage detail without the GIL, then take the
 * GIL back before RaiseLoad, which creates Python objects. Load and LoadMemory only translate
 * options and return the outcome.
 */
#include "loading.h"

#include <cerrno>
#include <cstdio>

#include "errors.h"
#include "gil.h"

namespace vxpng_py {

namespace {

vxpng_load_options LibraryOptions(const LoadOptions& options) {
  const uint32_t flags = (options.records_only ? VXPNG_LOAD_RECORDS_ONLY : 0u) |
                         (options.any_png ? VXPNG_LOAD_ANY_PNG : 0u);
  return vxpng_load_options{flags, 0, nullptr, 0, 0};
}

}  // namespace

vxpng_outcome Load(const std::string& path, const LoadOptions& options, png_file* png) {
  const vxpng_load_options library = LibraryOptions(options);
  vxpng_outcome outcome;
  vxpng_load_path(path.c_str(), &library, png, &outcome);
  return outcome;
}

vxpng_outcome LoadMemory(const void* data, size_t size, const LoadOptions& options, png_file* png) {
  const vxpng_load_options library = LibraryOptions(options);
  vxpng_outcome outcome;
  vxpng_load_memory(data, size, &library, png, &outcome);
  return outcome;
}

void RaiseLoad(const vxpng_outcome& outcome, py::handle filename, const vxpng_damage* damage) {
  switch (outcome.status) {
    case VXPNG_STATUS_LOADED:
      return;
    case VXPNG_STATUS_UNREADABLE:
      // No break is needed here or below: the Raise functions are [[noreturn]], so no case falls
      // through.
      RaiseOSError(outcome.errnum, std::strerror(outcome.errnum), filename);
    case VXPNG_STATUS_NOT_ANNOTATED:
      RaiseLibraryError(outcome.code, filename, true);
    default:
      RaiseLibraryError(outcome.code, filename, false, std::string(), damage);
  }
}

std::shared_ptr<Loaded> LoadOrRaise(const std::string& path, py::handle filename,
                                    const LoadOptions& options) {
  // Declared outside the GIL scope, so if RaiseLoad throws, the png_file is freed with the GIL
  // held.
  auto loaded = std::make_shared<Loaded>();
  vxpng_outcome outcome;
  vxpng_damage damage{};
  {
    GilReleased release;
    outcome = Load(path, options, &loaded->png);
    vxpng_outcome_detail(&damage);
  }
  RaiseLoad(outcome, filename, &damage);
  return loaded;
}

std::shared_ptr<Loaded> LoadBufferOrRaise(const py::buffer& data, py::handle filename,
                                          const LoadOptions& options) {
  const py::buffer_info info = data.request();
  // Strides matter only with two or more elements; a uint8 view taken as [::2] has stride 2
  // against itemsize 1 and is refused.
  if (info.ndim != 1 || (info.size > 1 && info.strides[0] != info.itemsize))
    throw py::type_error("expected a contiguous one-dimensional buffer");
  // Bytes, not elements: 10 uint16 items give 20.
  const size_t size = static_cast<size_t>(info.size) * static_cast<size_t>(info.itemsize);
  auto loaded = std::make_shared<Loaded>();
  vxpng_outcome outcome;
  vxpng_damage damage{};
  {
    GilReleased release;
    outcome = LoadMemory(info.ptr, size, options, &loaded->png);
    vxpng_outcome_detail(&damage);
  }
  RaiseLoad(outcome, filename, &damage);
  return loaded;
}

}  // namespace vxpng_py
