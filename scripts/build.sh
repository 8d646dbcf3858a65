#!/bin/sh
# Configures and builds vxpng in ./build (or $BUILD_DIR): the library, the
# programs, the Python package, the tests and the benchmarks (switched on
# explicitly, so a build directory that scripts/run-sample.sh configured
# for the tool alone gets them too). Installs the tier "test" first.
# VXPNG_WERROR=ON makes compiler warnings errors, OFF lets them pass;
# unset, the build keeps what it was configured with (off in a new one).
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh test
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DVXPNG_BUILD_TESTS=ON -DVXPNG_PYTHON=ON -DVXPNG_BUILD_BENCH=ON \
  ${VXPNG_WERROR:+-DVXPNG_WERROR="$VXPNG_WERROR"} ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
