#!/bin/sh
# Measures vxpng-edit and vxpng-diff against their baselines on 200 and on
# 2,000 sample-sized files and prints three figures (bench/edit_bench.py
# does the timing):
#   1. setting one member in place, files/s against Debian's exiftool setting
#      a PNG text tag in place (exiftool -overwrite_original -Comment=...);
#   2. the same against the I/O floor of a durable atomic in-place edit
#      (each file copied to a temporary name, synced, renamed over it);
#   3. vxpng-diff, records only, pairs/s (--against: one process).
#
#   bench/edit_bench.sh            # ROUNDS=3 by default; SIZES="200 2000"
#   EXIFTOOL_FILES=2000 bench/edit_bench.sh   # exiftool on every file (about a minute more)
#
# Installs the bench tier (exiftool) with scripts/deps.sh, builds Release in
# build-bench/ and writes the file sets under build-bench/edit-workload/.
set -eu
cd "$(dirname "$0")/.."
build=build-bench

./scripts/deps.sh bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target vxpng_edit_tool vxpng_diff_tool vxpng_replace_floor >/dev/null

exec /usr/bin/python3 bench/edit_bench.py --build "$build" --sample samples/sample.png \
  --work "$build/edit-workload" --rounds "${ROUNDS:-3}" --sizes "${SIZES:-200 2000}" \
  --exiftool-files "${EXIFTOOL_FILES:-200}"
