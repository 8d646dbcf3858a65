#include "binding_registry.h"

#include <map>
#include <string>

namespace vxpng_py {
namespace {

// Filled by static constructors, before the module's initializer runs.
std::map<std::string, RegisterFunction>& Registry() {
  static std::map<std::string, RegisterFunction> registry;
  return registry;
}

}  // namespace

Binding::Binding(const char* name, RegisterFunction function) { Registry()[name] = function; }

void RegisterAll(py::module_& module) {
  for (const auto& entry : Registry()) entry.second(module);
}

}  // namespace vxpng_py
