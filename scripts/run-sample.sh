#!/bin/sh
# Builds vxpng (the tool alone) and runs it on the shipped sample image.
# Package installation and build progress go to standard error; standard
# output holds the tool's output and a closing line.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh >&2
build="${BUILD_DIR:-build}"
echo "Building vxpng in $build/ (the first run takes a few minutes)..." >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_ARGS:-} >&2
cmake --build "$build" -j "$(nproc)" --target vxpng_tool >&2
echo >&2
status=0
"$build/src/vxpng" samples/sample.png || status=$?
if [ "$status" -eq 0 ]; then
  echo
  echo "Wrote samples/sample.json (the document above) and samples/sample.raw ($(wc -c < samples/sample.raw) bytes of reference map)."
fi
exit "$status"
