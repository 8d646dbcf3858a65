// Releasing the GIL around work that needs no Python objects.
#ifndef VXPNG_PY_GIL_H
#define VXPNG_PY_GIL_H

#include <Python.h>

namespace vxpng_py {

// Releases the GIL for its scope, as py::gil_scoped_release does, except
// that its destructor lets an unwinding through: while the interpreter
// shuts down, re-taking the GIL ends a daemon thread with pthread_exit,
// whose unwinding a noexcept destructor would turn into std::terminate
// (an abort at exit).
class GilReleased {
 public:
  GilReleased() : state_(PyEval_SaveThread()) {}
  ~GilReleased() noexcept(false) { PyEval_RestoreThread(state_); }
  GilReleased(const GilReleased&) = delete;
  GilReleased& operator=(const GilReleased&) = delete;

 private:
  PyThreadState* state_;
};

}  // namespace vxpng_py

#endif  // VXPNG_PY_GIL_H
