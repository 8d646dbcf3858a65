#!/bin/sh
# Measures vxpng-scan and vxpng.scan against their baselines and prints one
# table of ratios (bench/scan_bench.py does the timing).
#
#   bench/scan.sh            # ROUNDS=5 by default
#
# Builds Release in build-bench/. The workload (10,000 annotated 320x240
# 16-bit captures in 50 folders, and the 200-file set) is written once to
# build-bench/scan-workload/ and kept for later runs.
set -eu
cd "$(dirname "$0")/.."
build=build-bench

./scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target vxpng_tool vxpng_scan_tool vxpng_decode_only vxpng_make_workloads vxpng_python >/dev/null

work="$build/scan-workload"
if [ ! -f "$work/complete" ]; then
  echo "writing the workload to $work (once)"
  rm -rf "$work"
  mkdir -p "$work"
  "$build/bench/vxpng_make_workloads" "$work" samples/sample.png
  # 10,000 files: the 200 distinct captures, 50 times over in 50 folders.
  i=0
  while [ $i -lt 50 ]; do
    d="$work/ten/$(printf %02d $i)"
    mkdir -p "$d"
    cp "$work"/batch/*.png "$d"/
    i=$((i + 1))
  done
  touch "$work/complete"
fi

PYTHONPATH="$build/python" /usr/bin/python3 bench/scan_bench.py "$build" "$work" "${ROUNDS:-5}"
