#!/bin/sh
# Configures and builds vxpng in ./build (or $BUILD_DIR); VXPNG_WERROR=ON
# makes compiler warnings errors.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DVXPNG_WERROR="${VXPNG_WERROR:-OFF}" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
