// Raising the package's exceptions from C++: every failure of the library
// or of the system becomes a Python exception.
#ifndef VXPNG_PY_ERRORS_H
#define VXPNG_PY_ERRORS_H

#include <pybind11/pybind11.h>

#include <string>

#include "vxpng.h"

namespace vxpng_py {

namespace py = pybind11;

// OSError (the subclass errno selects) with `message` as its text and
// `filename` set; MemoryError for ENOMEM. errnum 0 is reported as EIO.
[[noreturn]] void RaiseOSError(int errnum, const std::string& message, py::handle filename);

// For a library result code: MemoryError for VXPNG_ENOMEM, otherwise
// vxpng.VxPngError (vxpng.NotAnnotatedError when `not_annotated`) carrying
// the code, "<name>: <library text>" and the filename; with damage (of a
// kind other than none) also where the file is damaged, as the error's
// damage attributes.
[[noreturn]] void RaiseLibraryError(int code, py::handle filename, bool not_annotated = false,
                                    const std::string& context = std::string(),
                                    const vxpng_damage* damage = nullptr);

// MemoryError.
[[noreturn]] void RaiseMemoryError();

// A ValueError with this text.
[[noreturn]] void RaiseValueError(const std::string& message);

}  // namespace vxpng_py

#endif  // VXPNG_PY_ERRORS_H
