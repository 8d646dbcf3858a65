// Lets each binding source file add its functions and classes to the module
// vxpng._vxpng without the module's own source listing them: a file defines
//   static const vxpng_py::Binding kBinding("name", &RegisterName);
// and the module calls every registered function, in name order, on import.
#ifndef VXPNG_PY_BINDING_REGISTRY_H
#define VXPNG_PY_BINDING_REGISTRY_H

#include <pybind11/pybind11.h>

namespace vxpng_py {

namespace py = pybind11;

using RegisterFunction = void (*)(py::module_& module);

struct Binding {
  Binding(const char* name, RegisterFunction function);
};

// Called once by the module's initializer.
void RegisterAll(py::module_& module);

}  // namespace vxpng_py

#endif  // VXPNG_PY_BINDING_REGISTRY_H
