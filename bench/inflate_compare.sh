#!/bin/sh
# The load with ISA-L's inflate against the load with zlib's (a build with
# VXPNG_INFLATE=zlib, what a target without ISA-L gets), each against the
# same in-process libspng decode (vxpng_load_bench), on the benchmark's
# workloads. Every figure is a ratio of medians from this one run.
#
#   bench/inflate_compare.sh     # REPS=9 by default
#
# Builds Release in build-bench/ (ISA-L) and build-bench-zlib/, writes the
# workloads to a temporary directory and removes it afterwards.
set -eu
cd "$(dirname "$0")/.."
reps="${REPS:-9}"

./scripts/deps.sh
for variant in isal zlib; do
  build=build-bench
  [ "$variant" = zlib ] && build=build-bench-zlib
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF -DVXPNG_PYTHON=OFF \
    -DVXPNG_INFLATE="$variant" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target vxpng_make_workloads vxpng_load_bench >/dev/null
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
build-bench/bench/vxpng_make_workloads "$work" samples/sample.png >/dev/null

# The median time ratio load / libspng that vxpng_load_bench prints.
ratio() {
  "$1/bench/vxpng_load_bench" "$2" "$reps" | sed -n 's/^time ratio load\/baseline: median \([0-9.]*\),.*/\1/p'
}

printf '%-16s %14s %14s %12s\n' workload isal/libspng zlib/libspng zlib/isal
for w in speckle-640x480-8bit speckle-1280x1024 speckle-4096x4096; do
  isal=$(ratio build-bench "$work/$w.png")
  zlib=$(ratio build-bench-zlib "$work/$w.png")
  awk -v w="$w" -v i="$isal" -v z="$zlib" 'BEGIN { printf "%-16s %14s %14s %12.2f\n", w, i, z, z / i }'
done
