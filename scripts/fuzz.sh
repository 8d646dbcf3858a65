#!/bin/sh
# Builds the libFuzzer targets in ./build-fuzz (clang 14, ASan + UBSan) and
# runs each for the given number of seconds (default 60), one after the
# other. Prints each target's executions and any crash; exits 1 on a crash.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# New inputs go to build-fuzz/corpus/<target>/ (kept between runs); the
# seeds in fuzz/corpus/<target>/ are read only. A crashing input is saved
# as build-fuzz/crashes/<target>-crash-<hash>; rerun it with
#   build-fuzz/fuzz/<target> build-fuzz/crashes/<target>-crash-<hash>
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[ $# -gt 0 ] && shift
all_targets="fuzz_load fuzz_load_records fuzz_console fuzz_annotate_doc fuzz_scan_writers fuzz_record_text fuzz_decode_paths"
targets="${*:-$all_targets}"

./scripts/deps.sh hardening
build=build-fuzz
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DVXPNG_FUZZ=ON -DVXPNG_BUILD_TESTS=OFF -DVXPNG_PYTHON=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" >/dev/null
cmake --build "$build" -j "$(nproc)" --target $all_targets >/dev/null

mkdir -p "$build/crashes"
failed=0
for target in $targets; do
  work="$build/corpus/$target"
  mkdir -p "$work"
  log="$build/$target.log"
  # Targets that read PNGs share the load target's seeds.
  seeds="fuzz/corpus/$target"
  [ -d "$seeds" ] || seeds=fuzz/corpus/fuzz_load
  dict=fuzz/png.dict
  case "$target" in fuzz_annotate_doc|fuzz_record_text|fuzz_scan_writers) dict=fuzz/json.dict ;; esac
  status=0
  # Maps of up to 4 GiB are allowed and allocated lazily, so the malloc
  # limit sits above that; memory actually touched stays under the RSS limit.
  "$build/fuzz/$target" "$work" "$seeds" \
    -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=4160 \
    -dict="$dict" -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "$target: ${runs:-?} executions in ${seconds} s, corpus $(ls "$work" | wc -l) inputs"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "$target: FAILED (exit $status); see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*property broken|.*runtime error)' "$log" | head -n 5 || true
    grep -E 'Test unit written to' "$log" || true
  fi
done
exit "$failed"
