// vxpng._vxpng: the native half of the package vxpng. The public names live
// in the pure-Python modules; this module gives them the library's loading,
// record conversion and writing.
#include <pybind11/pybind11.h>

#include "binding_registry.h"

PYBIND11_MODULE(_vxpng, module) {
  module.doc() = "Native part of vxpng: loads and writes annotated PNG images through libvxpng.";
  vxpng_py::RegisterAll(module);
}
