#!/bin/sh
# Benchmarks the Python package (bench/python_bench.py): vxpng.imread
# against the C library's load, OpenCV and Pillow; immeta against imread;
# two threads against one; peak memory.
#
#   bench/python_bench.sh            # ROUNDS=15 by default
#
# Builds Release in build-bench/ and installs the two comparison readers
# (python3-opencv, python3-pil, which the test suite also reads with) when
# missing.
set -eu
cd "$(dirname "$0")/.."
build=build-bench

./scripts/deps.sh bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vxpng_python vxpng_shared vxpng_make_workloads >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-pybench.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
"$build/bench/vxpng_make_workloads" "$work" samples/sample.png >/dev/null
mkdir "$work/threads"
for i in 0 1 2 3 4 5 6 7; do cp "$work/speckle-1280x1024.png" "$work/threads/$i.png"; done

PYTHONPATH="$build/python" /usr/bin/python3 bench/python_bench.py \
  "$(ls "$build"/libvxpng/libvxpng.so.1)" "$work" "${ROUNDS:-15}"
