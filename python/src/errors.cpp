/*
 * Raises Python exceptions for system errors, library codes and refused values. Each function
 * throws a C++ exception that pybind11 turns into the Python one, so none returns. Out of memory
 * is sorted out first, before any Python object is built. The caller must hold the GIL.
 */
#include "errors.h"

#include <cerrno>

#include "vxpng.h"

namespace vxpng_py {

void RaiseMemoryError() {
  // Python's preallocated MemoryError: raising it needs no memory.
  PyErr_NoMemory();
  throw py::error_already_set();
}

void RaiseOSError(int errnum, const std::string& message, py::handle filename) {
  // A system call that ran out of memory is out of memory, not a bad path.
  if (errnum == ENOMEM) RaiseMemoryError();
  // An error number of 0 would mean success, so it is reported as a general I/O error.
  if (errnum == 0) errnum = EIO;
  // OSError(errno, text, filename) constructs the matching subclass.
  py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(errnum, message, filename);
  // The type is taken from the built object, since OSError(ENOENT, ...) yields a
  // FileNotFoundError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

void RaiseLibraryError(int code, py::handle filename, bool not_annotated,
                       const std::string& context, const vxpng_damage* damage) {
  if (code == VXPNG_ENOMEM) RaiseMemoryError();
  py::module_ errors = py::module_::import("vxpng.errors");
  py::object type = errors.attr(not_annotated ? "NotAnnotatedError" : "VxPngError");
  std::string text = context.empty() ? vxpng_strerror(code) : context;
  py::object name = filename ? py::reinterpret_borrow<py::object>(filename) : py::none();
  py::object detail = py::none();
  if (damage && damage->kind != VXPNG_DAMAGE_NONE) {
    py::dict d;
    d["kind"] = vxpng_damage_text(damage->kind);
    // The index means something only with a chunk type, so both are None when the type is empty.
    d["chunk_type"] = damage->chunk_type[0] ? py::object(py::str(damage->chunk_type)) : py::none();
    d["chunk_index"] =
        damage->chunk_type[0] ? py::object(py::int_(damage->chunk_index)) : py::none();
    // A negative id or row means not known; 0 is a real value and is passed on.
    d["record_id"] = damage->record_id >= 0 ? py::object(py::int_(damage->record_id)) : py::none();
    d["offset"] = damage->offset;
    d["row"] = damage->row >= 0 ? py::object(py::int_(damage->row)) : py::none();
    detail = std::move(d);
  }
  py::object error = type(text, code, name, py::arg("damage") = detail);
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

void RaiseValueError(const std::string& message) { throw py::value_error(message); }

}  // namespace vxpng_py
