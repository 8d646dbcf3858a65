#include "loading.h"

#include <cerrno>
#include <cstdio>

#include "errors.h"
#include "gil.h"

namespace vxpng_py {

vxpng_outcome Load(const std::string& path, bool records_only, png_file* png) {
  const vxpng_load_options options{records_only ? VXPNG_LOAD_RECORDS_ONLY : 0u, 0, nullptr, 0, 0};
  vxpng_outcome outcome;
  vxpng_load_path(path.c_str(), &options, png, &outcome);
  return outcome;
}

void RaiseLoad(const vxpng_outcome& outcome, py::handle filename) {
  switch (outcome.status) {
    case VXPNG_STATUS_LOADED:
      return;
    case VXPNG_STATUS_UNREADABLE:
      RaiseOSError(outcome.errnum, std::strerror(outcome.errnum), filename);
    case VXPNG_STATUS_NOT_ANNOTATED:
      RaiseLibraryError(outcome.code, filename, true);
    default:
      RaiseLibraryError(outcome.code, filename, false);
  }
}

std::shared_ptr<Loaded> LoadOrRaise(const std::string& path, py::handle filename,
                                    bool records_only) {
  auto loaded = std::make_shared<Loaded>();
  vxpng_outcome outcome;
  {
    GilReleased release;
    outcome = Load(path, records_only, &loaded->png);
  }
  RaiseLoad(outcome, filename);
  return loaded;
}

}  // namespace vxpng_py
