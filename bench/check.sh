#!/bin/sh
# Measures vxpng-check against vxpng-scan on the same 10,000 files and
# cores, and the rules over a 100,000-row frame; prints the figures
# (bench/check_bench.py does the timing).
#
#   bench/check.sh            # ROUNDS=5 by default
#
# Builds Release in build-bench/. The workload (10,000 calibrations of one
# camera model with a small spread and a few planted faults, in 50 folders)
# is written once to build-bench/check-workload/ and kept for later runs.
set -eu
cd "$(dirname "$0")/.."
build=build-bench

./scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vxpng_scan_tool vxpng_python >/dev/null

PYTHONPATH="$build/python" /usr/bin/python3 bench/check_bench.py "$build" \
  "$build/check-workload" "${ROUNDS:-5}"
