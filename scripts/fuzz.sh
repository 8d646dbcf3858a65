#!/bin/sh
# Builds the libFuzzer targets in ./build-fuzz (clang 14, ASan + UBSan) and
# runs them. Prints each target's executions and any crash; exits 1 on a
# crash.
#
#   scripts/fuzz.sh --ci [target...]
#       The check CI runs (through scripts/sanitize.sh). Each target starts
#       from a scratch copy of its committed seeds (fuzz/corpus/) with a
#       fixed random seed (FUZZ_SEED, default 1) and a fixed number of
#       executions (the table below; FUZZ_RUNS overrides it for every
#       target), as many targets at a time as there are cores. The same
#       commit gets the same verdict, and nothing is added to the tree.
#
#   scripts/fuzz.sh [--fresh] [seconds] [target...]
#       Exploring: each target for the given seconds (default 60) with a new
#       random seed each run. New inputs go to the working corpus
#       build-fuzz/corpus/<target>/, kept between runs so each run goes on
#       where the last stopped; --fresh empties it first. The committed
#       seeds are read only.
#
#   scripts/fuzz.sh --new-seeds [target...]
#       Lists the inputs of the working corpus that reach code the committed
#       seeds do not, and prints the commands that add them to the seeds.
#
# A crashing input is saved as build-fuzz/crashes/<target>-crash-<hash>;
# rerun it with  build-fuzz/fuzz/<target> build-fuzz/crashes/<target>-crash-<hash>
# Once it is fixed, commit it as a seed so that every CI run replays it:
#   cp build-fuzz/crashes/<target>-crash-<hash> fuzz/corpus/<target>/<what-it-shows>
set -eu
cd "$(dirname "$0")/.."
# In pairs of about equal length, as CI runs them side by side.
all_targets="fuzz_load_records fuzz_load fuzz_record_text fuzz_annotate_doc fuzz_scan_writers fuzz_console fuzz_decode_paths fuzz_edit_table fuzz_part_table"

mode=explore
fresh=0
case "${1:-}" in
  --ci) mode=ci; shift ;;
  --new-seeds) mode="new-seeds"; shift ;;
  --fresh) fresh=1; shift ;;
esac
seconds=60
if [ "$mode" = explore ]; then
  case "${1:-}" in
    ''|fuzz_*) ;;
    *[!0-9]*) echo "usage: $0 [--ci | --new-seeds | [--fresh] [seconds]] [target...]" >&2; exit 2 ;;
    *) seconds=$1; shift ;;
  esac
fi
targets="${*:-$all_targets}"
for target in $targets; do
  case " $all_targets " in
    *" $target "*) ;;
    *) echo "$0: unknown target $target (targets: $all_targets)" >&2; exit 2 ;;
  esac
done

# Executions per target in CI: each 55-190 s alone on an idle 2-core
# machine; two at a time, the first seven take 7.5-9 minutes there
# (fuzz_part_table, added later, about 45 s alone on a busy machine).
ci_runs() {
  case "$1" in
    fuzz_load) echo 600000 ;;
    fuzz_load_records) echo 900000 ;;
    fuzz_console) echo 350000 ;;
    fuzz_annotate_doc) echo 450000 ;;
    fuzz_scan_writers) echo 100000 ;;
    fuzz_record_text) echo 330000 ;;
    fuzz_decode_paths) echo 90000 ;;
    fuzz_edit_table) echo 300000 ;;
    fuzz_part_table) echo 60000 ;;
  esac
}

# The committed seeds of a target. Targets that read PNGs and have no seeds
# of their own share the load target's.
seeds_of() {
  if [ -d "fuzz/corpus/$1" ]; then echo "fuzz/corpus/$1"; else echo fuzz/corpus/fuzz_load; fi
}

./scripts/deps.sh hardening
build=build-fuzz
san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DVXPNG_FUZZ=ON -DVXPNG_BUILD_TESTS=OFF -DVXPNG_PYTHON=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" >/dev/null
cmake --build "$build" -j "$(nproc)" --target $all_targets >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if [ "$mode" = new-seeds ]; then
  for target in $targets; do
    work="$build/corpus/$target"
    seeds=$(seeds_of "$target")
    if [ ! -d "$work" ] || [ -z "$(ls -A "$work")" ]; then
      echo "$target: no working corpus; run scripts/fuzz.sh first"
      continue
    fi
    # Merging the working corpus into a copy of the seeds keeps only the
    # inputs that add coverage; whatever the copy gains is new.
    merged="$scratch/$target"
    mkdir -p "$merged"
    cp "$seeds"/* "$merged"/
    "$build/fuzz/$target" -merge=1 -max_len=65536 -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=4160 \
      "$merged" "$work" >"$build/$target.merge.log" 2>&1
    new=""
    for f in "$merged"/*; do
      [ -e "$seeds/$(basename "$f")" ] || new="$new $(basename "$f")"
    done
    if [ -z "$new" ]; then
      echo "$target: the committed seeds already cover the working corpus"
      continue
    fi
    echo "$target: $(echo $new | wc -w) inputs reach code the seeds do not. Every CI run replays"
    echo "all seeds, so keep the few that show something: copy each under a name that says what it"
    echo "holds, check it with scripts/fuzz.sh --ci $target, and commit it:"
    for name in $new; do
      echo "  cp $work/$name fuzz/corpus/$target/NAME"
    done
    [ "$seeds" = "fuzz/corpus/$target" ] ||
      echo "  (the target has no seeds of its own yet: copy fuzz/corpus/fuzz_load/* there too)"
  done
  exit 0
fi

# The values of compared pointers steer libFuzzer's mutations, so the CI run
# turns address randomization off where the system lets it.
fixed_addresses=""
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed_addresses="setarch $(uname -m) -R"; fi

mkdir -p "$build/crashes"

# Runs one target; its report goes to $scratch/$target.report, and it
# returns 1 on a crash.
run_target() {
  target="$1"
  report="$scratch/$target.report"
  seeds=$(seeds_of "$target")
  dict=fuzz/png.dict
  case "$target" in fuzz_annotate_doc|fuzz_record_text|fuzz_scan_writers|fuzz_edit_table) dict=fuzz/json.dict ;; esac
  if [ "$mode" = ci ]; then
    # A scratch copy of the seeds alone, the same seed and the same number
    # of executions: nothing from earlier runs steers the search. The seeds
    # are run in order of size, not shuffled, so the directory's listing
    # order does not matter either.
    work="$scratch/$target"
    mkdir -p "$work"
    cp "$seeds"/* "$work"/
    runs="${FUZZ_RUNS:-$(ci_runs "$target")}"
    bound="-runs=$runs -seed=${FUZZ_SEED:-1} -shuffle=0 -reload=0"
    corpus_dirs="$work"
    launch="$fixed_addresses"
  else
    work="$build/corpus/$target"
    [ "$fresh" -eq 0 ] || rm -rf "$work"
    mkdir -p "$work"
    bound="-max_total_time=$seconds"
    corpus_dirs="$work $seeds"
    launch=""
  fi
  log="$build/$target.log"
  status=0
  start=$(date +%s)
  # Maps of up to 4 GiB are allowed and allocated lazily, so the malloc
  # limit sits above that; memory actually touched stays under the RSS limit.
  # shellcheck disable=SC2086
  $launch "$build/fuzz/$target" $corpus_dirs $bound -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=4160 \
    -dict="$dict" -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  took=$(($(date +%s) - start))
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  {
    if [ "$mode" = ci ]; then
      seed_line=$(sed -n 's/^INFO: Seed: *//p' "$log" | head -n 1)
      echo "$target: ${done_runs:-?} executions (seed ${seed_line:-?}) in ${took} s, corpus $(ls "$work" | wc -l) inputs"
    else
      echo "$target: ${done_runs:-?} executions in ${took} s, corpus $(ls "$work" | wc -l) inputs"
    fi
    if [ "$status" -ne 0 ]; then
      echo "$target: FAILED (exit $status); see $log"
      grep -E '^(==[0-9]+==ERROR|SUMMARY|.*property broken|.*runtime error)' "$log" | head -n 5 || true
      grep -E 'Test unit written to' "$log" || true
    fi
  } >"$report"
  [ "$status" -eq 0 ]
}

# A CI run is a fixed amount of work per target, so the targets run side by
# side, one per core, in batches; each libFuzzer process is single-threaded
# and its verdict does not depend on what runs beside it. Exploring runs
# are timed, so they run one after the other.
jobs=1
[ "$mode" = ci ] && jobs=$(nproc)
failed=0
batch=""
flush() {
  for target in $batch; do
    wait "$(cat "$scratch/$target.pid")" || failed=1
    cat "$scratch/$target.report"
  done
  batch=""
}
for target in $targets; do
  run_target "$target" &
  echo $! >"$scratch/$target.pid"
  batch="$batch $target"
  [ "$(echo $batch | wc -w)" -lt "$jobs" ] || flush
done
flush
exit "$failed"
