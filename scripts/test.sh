#!/bin/sh
# Builds vxpng with compiler warnings as errors (VXPNG_WERROR=OFF lets them
# pass) and runs every test.
set -eu
cd "$(dirname "$0")/.."
VXPNG_WERROR="${VXPNG_WERROR:-ON}" ./scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
