#!/bin/sh
# Measures the library and vxpng against their baselines and prints the
# goal table at the end, every figure a ratio from this one run:
# - vxpng against a decode-only libspng program (median of per-pair time
#   ratios, interquartile range beside it, peak RSS), on four workloads;
# - vxpng against itself on the libspng decode path (VXPNG_DECODER=libspng),
#   i.e. against the decoder it had before the fast path;
# - load_png_file against an in-process libspng decode, each run in a fresh
#   child (vxpng_load_bench), with peak RSS against the memory budget;
# - where the load's time goes, and the writer against libspng's default
#   encode (vxpng_stage_bench).
#
#   bench/run.sh            # PAIRS=15 REPS=9 by default; REWRITE=1 adds the table with outputs replaced
#
# Builds Release in build-bench/, writes the workloads to a temporary
# directory and removes it afterwards. The two programs of a pair run
# alternately, so that other load on the machine affects both alike; on a
# busy machine the ratios still move by a few hundredths between runs, and
# the pipelined decoder gains only when the second core is idle.
set -eu
cd "$(dirname "$0")/.."
pairs="${PAIRS:-15}"
reps="${REPS:-9}"
build=build-bench

./scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target vxpng_tool vxpng_decode_only vxpng_decode_only_jsoncpp vxpng_make_workloads \
  vxpng_bench_pairs vxpng_load_bench vxpng_stage_bench >/dev/null

work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
echo "writing workloads to $work"
"$build/bench/vxpng_make_workloads" "$work" samples/sample.png

workloads() {
  echo 1280x1024-16bit="$work/speckle-1280x1024.png" \
    4096x4096-16bit="$work/speckle-4096x4096.png" \
    640x480-8bit="$work/speckle-640x480-8bit.png" \
    batch-200x320x240="$work/batch"
}

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $pairs pairs per workload," \
  "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
echo
echo "vxpng against the decode-only program, each run writing new output files:"
# shellcheck disable=SC2046
"$build/bench/vxpng_bench_pairs" "$pairs" "$build/src/vxpng" "$build/bench/vxpng_decode_only" \
  $(workloads) | tee "$work/pairs.txt"
if [ "${REWRITE:-0}" = 1 ]; then
  echo
  echo "The same, each run replacing the output files of the previous one:"
  # shellcheck disable=SC2046
  "$build/bench/vxpng_bench_pairs" --rewrite "$pairs" "$build/src/vxpng" "$build/bench/vxpng_decode_only" \
    $(workloads)
fi
echo
echo "vxpng against vxpng on the libspng decode path (the decoder before the fast path):"
# shellcheck disable=SC2046
"$build/bench/vxpng_bench_pairs" --baseline-env VXPNG_DECODER=libspng "$pairs" "$build/src/vxpng" \
  "$build/src/vxpng" $(workloads) | tee "$work/today.txt"
echo
echo "Floor: the decode-only program linked with JsonCpp in vxpng's place, new output files:"
"$build/bench/vxpng_bench_pairs" "$pairs" "$build/bench/vxpng_decode_only_jsoncpp" \
  "$build/bench/vxpng_decode_only" \
  640x480-8bit="$work/speckle-640x480-8bit.png" \
  batch-200x320x240="$work/batch"
echo
for size in 4096x4096 1280x1024; do
  echo "load_png_file against an in-process libspng decode, $size 16-bit, one child per run:"
  "$build/bench/vxpng_load_bench" "$work/speckle-$size.png" "$reps" | tee "$work/load-$size.txt"
  echo
done
echo "Where the time goes, in one process (medians of $reps), and the writer:"
"$build/bench/vxpng_stage_bench" "$reps" "$work/speckle-1280x1024.png" "$work/speckle-4096x4096.png" |
  tee "$work/stages.txt"

ratio_of() { # file workload -> the ratio column of the pair table
  awk -v w="$2" '$1 == w { print $5 }' "$1"
}
load_ratio() {
  sed -n 's/^time ratio load\/baseline: median \([0-9.]*\).*/\1/p' "$work/load-$1.txt"
}
budget() {
  sed -n 's/^load peak RSS \([0-9.]*\) MiB vs budget file+map+8 MiB = \([0-9.]*\) MiB.*/\1 of \2 MiB/p' \
    "$work/load-$1.txt"
}
default_write=$(grep '(default)' "$work/stages.txt" | head -n 1)
echo
echo "Goals (ratios from this run):"
printf '%-62s %-10s %s\n' "what" "goal" "measured"
printf '%-62s %-10s %s\n' "load_png_file / in-process libspng decode, 4096x4096 16-bit" "<= 0.40" "$(load_ratio 4096x4096)"
printf '%-62s %-10s %s\n' "load_png_file / in-process libspng decode, 1280x1024 16-bit" "<= 0.45" "$(load_ratio 1280x1024)"
printf '%-62s %-10s %s\n' "vxpng / decode-only program, 4096x4096 16-bit" "<= 0.50" "$(ratio_of "$work/pairs.txt" 4096x4096-16bit)"
printf '%-62s %-10s %s\n' "vxpng / decode-only program, 1280x1024 16-bit" "<= 0.60" "$(ratio_of "$work/pairs.txt" 1280x1024-16bit)"
printf '%-62s %-10s %s\n' "vxpng / vxpng on the libspng path, 640x480 8-bit" "<= 1.00" "$(ratio_of "$work/today.txt" 640x480-8bit)"
printf '%-62s %-10s %s\n' "vxpng / vxpng on the libspng path, 200-file batch" "<= 1.00" "$(ratio_of "$work/today.txt" batch-200x320x240)"
printf '%-62s %-10s %s\n' "write 1280x1024 16-bit, default level: speed vs libspng" ">= 5x" \
  "$(echo "$default_write" | sed -n 's/.* \([0-9.]*x\) faster.*/\1/p')"
printf '%-62s %-10s %s\n' "write 1280x1024 16-bit, default level: size / libspng's" "<= 1.15" \
  "$(echo "$default_write" | sed -n 's/.*size \([0-9.]*\) of.*/\1/p')"
printf '%-62s %-10s %s\n' "load peak RSS, 4096x4096 (budget: file + map + 8 MiB + ring)" "within" "$(budget 4096x4096)"
printf '%-62s %-10s %s\n' "load peak RSS, 1280x1024" "within" "$(budget 1280x1024)"
