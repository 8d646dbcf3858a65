#!/bin/sh
# Measures vxpng against a decode-only libspng program on four workloads
# and prints one table: median times, the median of per-pair time ratios
# (vxpng / decode-only; the interquartile range beside it) and peak RSS.
#
#   bench/run.sh            # PAIRS=15 by default; PAIRS=31 bench/run.sh for more
#
# Builds Release in build-bench/, writes the workloads to a temporary
# directory and removes it afterwards. The two programs run alternately,
# pair by pair, so that other load on the machine affects both alike; on a
# busy machine the ratios still move by a few hundredths between runs.
# A second table repeats the workloads with the outputs of the previous
# run left in place, so that each run replaces them. A third puts the
# decode-only program built as C++ and linked with JsonCpp in vxpng's
# place on the small workloads: the floor for any program that loads the
# C++ runtime and JsonCpp.
set -eu
cd "$(dirname "$0")/.."
pairs="${PAIRS:-15}"
build=build-bench

./scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target vxpng_tool vxpng_decode_only vxpng_decode_only_jsoncpp vxpng_make_workloads \
  vxpng_bench_pairs >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
echo "writing workloads to $work"
"$build/bench/vxpng_make_workloads" "$work" samples/sample.png

run() {
  "$build/bench/vxpng_bench_pairs" "$@" "$pairs" "$build/src/vxpng" "$build/bench/vxpng_decode_only" \
    1280x1024-16bit="$work/speckle-1280x1024.png" \
    4096x4096-16bit="$work/speckle-4096x4096.png" \
    640x480-8bit="$work/speckle-640x480-8bit.png" \
    batch-200x320x240="$work/batch"
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $pairs pairs per workload," \
  "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
echo
echo "Each run writes new output files:"
run
echo
echo "Each run replaces the output files of the previous one:"
run --rewrite
echo
echo "Floor: the decode-only program linked with JsonCpp in vxpng's place, new output files:"
"$build/bench/vxpng_bench_pairs" "$pairs" "$build/bench/vxpng_decode_only_jsoncpp" \
  "$build/bench/vxpng_decode_only" \
  640x480-8bit="$work/speckle-640x480-8bit.png" \
  batch-200x320x240="$work/batch"
