// vxpng._vxpng: the native half of the package vxpng. The public names live
// in the pure-Python modules; this module gives them the library's loading,
// record conversion and writing.
#include <json/json.h>
#include <pybind11/pybind11.h>

#include <exception>

#include "binding_registry.h"

PYBIND11_MODULE(_vxpng, module) {
  module.doc() = "Native part of vxpng: loads and writes annotated PNG images through libvxpng.";
  vxpng_py::RegisterAll(module);
  // JsonCpp reports a failed allocation of a string's storage as
  // Json::RuntimeError: out of memory, raised as MemoryError (preallocated).
  pybind11::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const Json::RuntimeError&) {
      PyErr_NoMemory();
    }
  });
}
