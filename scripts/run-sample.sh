#!/bin/sh
# Builds vxpng (the tool alone) and runs it on the shipped sample image.
# Installs the tier "build" only (compilers, CMake and the library's four
# libraries; scripts/deps.sh prints what and how much) and configures a
# new build directory without the tests and the Python package, which need
# more (an existing one keeps its settings: scripts/test.sh's, say).
# Package installation and build progress go to standard error; standard
# output holds the tool's output and a closing line.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh build >&2
build="${BUILD_DIR:-build}"
echo "Building vxpng in $build/ (the first run takes a minute or two)..." >&2
lean=""
[ -f "$build/CMakeCache.txt" ] || lean="-DVXPNG_BUILD_TESTS=OFF -DVXPNG_PYTHON=OFF -DVXPNG_BUILD_BENCH=OFF"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" $lean ${CMAKE_ARGS:-} >&2
cmake --build "$build" -j "$(nproc)" --target vxpng_tool >&2
echo >&2
status=0
"$build/src/vxpng" samples/sample.png || status=$?
if [ "$status" -eq 0 ]; then
  echo
  echo "Wrote samples/sample.json (the document above) and samples/sample.raw ($(wc -c < samples/sample.raw) bytes of reference map)."
fi
exit "$status"
