#!/bin/sh
# Configures and builds vxpng in ./build (or $BUILD_DIR). VXPNG_WERROR=ON
# makes compiler warnings errors, OFF lets them pass; unset, the build keeps
# what it was configured with (off in a new one).
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  ${VXPNG_WERROR:+-DVXPNG_WERROR="$VXPNG_WERROR"} ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
