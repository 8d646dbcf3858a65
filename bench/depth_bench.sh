#!/bin/sh
# Benchmarks reading depth datasets (bench/depth_bench.py): vxpng.imread of
# plain 16-bit depth PNGs against OpenCV and Pillow, from paths and bytes,
# and stacks of frames, on synthetic frames (bench/depth_frames.py), with
# the library's load stages on the same frames (vxpng_stage_bench --stages).
#
#   bench/depth_bench.sh             # FRAMES=1000 ROUNDS=9 by default
#   FRAMES=200 ROUNDS=5 bench/depth_bench.sh
#
# Builds Release in build-bench/ and installs the two comparison readers
# (python3-opencv, python3-pil, which the test suite also reads with) when
# missing.
# The frames are written to a temporary directory, removed at the end.
set -eu
cd "$(dirname "$0")/.."
build=build-bench

./scripts/deps.sh bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vxpng_python vxpng_stage_bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-depthbench.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
export PYTHONPATH="$build/python:bench" PYTHONDONTWRITEBYTECODE=1
export VXPNG_STAGE_BENCH="$build/bench/vxpng_stage_bench"
/usr/bin/python3 bench/depth_frames.py "$work" "${FRAMES:-1000}"
/usr/bin/python3 bench/depth_bench.py "$work" "${ROUNDS:-9}"
