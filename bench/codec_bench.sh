#!/bin/sh
# The codec comparison (bench/codec_bench.py): vxpng's encoder and decoder
# against OpenCV, libpng, libspng and Pillow, and the inflate-alone floors
# of ISA-L, libdeflate and zlib, on depth and speckle frames at four sizes
# and 8-bit pictures, time and size, one thread and two.
#
#   bench/codec_bench.sh            # ROUNDS=5 by default
#   ROUNDS=11 bench/codec_bench.sh
#   SIZES=4096x4096 bench/codec_bench.sh   # the depth and speckle sizes
#   DECODE_ONLY=1 bench/codec_bench.sh   # the decode tables alone
#   CORES=0,1 bench/codec_bench.sh  # pinned to these cores (taskset -c)
#   TABLES=encode SIZES=640x480,1280x1024 bench/codec_bench.sh
#
# CORES runs the comparison on exactly those cores, as a quiet 2-core
# machine would (its output names them); TABLES (encode, decode or both)
# and SIZES (the depth and speckle sizes) shorten a run.
#
# Builds Release in build-bench/ and installs what it compares against
# (python3-opencv, python3-pil, libdeflate-dev: the bench tier of
# scripts/packages.txt) when missing: Debian packages only.
set -eu
cd "$(dirname "$0")/.."
build=build-bench

./scripts/deps.sh bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVXPNG_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vxpng_codec_bench >/dev/null
export PYTHONPATH=bench PYTHONDONTWRITEBYTECODE=1
set -- /usr/bin/python3 bench/codec_bench.py "$build/bench/libvxpng_codec_bench.so" "${ROUNDS:-5}" \
    "${SIZES:-all}" "${TABLES:-both}"
CORES="${CORES:-${PIN:-}}"  # PIN is the older name
if [ -n "$CORES" ]; then
    command -v taskset >/dev/null || { echo "codec_bench.sh: CORES needs taskset (util-linux)" >&2; exit 1; }
    set -- taskset -c "$CORES" "$@"
fi
"$@"
