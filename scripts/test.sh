#!/bin/sh
# Builds vxpng with compiler warnings as errors (VXPNG_WERROR=OFF lets them
# pass) and runs every test. Installs what the tests need first: the tier
# "browser" (the test suite's packages and the viewer page's browser).
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh browser
VXPNG_WERROR="${VXPNG_WERROR:-ON}" ./scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
