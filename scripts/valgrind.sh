#!/bin/sh
# Runs the tool under valgrind memcheck on its main paths: an image with
# every record, one with none, a load failure and a write failure.
# Any memory error or leak fails the run. Uses the build in ./build-hard
# (or $BUILD_DIR), building it when needed.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh hardening
build="${BUILD_DIR:-build-hard}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target vxpng_tool vxpng_annotate_tool vxpng_empty_document >/dev/null
tool="$PWD/$build/src/vxpng"
annotate="$PWD/$build/src/annotate/vxpng-annotate"

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cp samples/sample.png "$work/full.png"
"$PWD/$build/tools/vxpng_empty_document" >"$work/none.json"
# The sample's picture with its records replaced by none.
"$annotate" samples/sample.png "$work/none.json" "$work/none.png"
# A damaged pixel-data CRC: passes the probe, fails the load.
head -c 100000 samples/sample.png >"$work/broken.png"
mkdir "$work/readonly" && cp samples/sample.png "$work/readonly/shot.png" && mkdir "$work/readonly/shot.json"

failed=0
run() { # name expected-status path
  status=0
  valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --error-exitcode=99 --log-file="$work/$1.vg" "$tool" "$3" >/dev/null || status=$?
  summary=$(grep -E 'ERROR SUMMARY' "$work/$1.vg" | sed 's/^==[0-9]*== //')
  leaks=$(grep -E 'All heap blocks were freed|definitely lost' "$work/$1.vg" | head -n 1 | sed 's/^==[0-9]*== //')
  echo "$1: exit $status (expected $2); $summary; $leaks"
  [ "$status" -eq "$2" ] || { failed=1; cat "$work/$1.vg"; }
}
run full-records 0 "$work/full.png"
run no-records 0 "$work/none.png"
run load-failure 239 "$work/broken.png"
run write-failure 243 "$work/readonly/shot.png"
exit "$failed"
