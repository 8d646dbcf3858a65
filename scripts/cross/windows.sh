#!/bin/sh
# Builds vxpng for Windows x86-64 with Debian's MinGW-w64 in build-windows/
# (or $BUILD_DIR) and runs the library's and the three tools' tests under
# wine; ends with ctest's summary. The Python package is not built.
set -eu
cd "$(dirname "$0")/../.."
./scripts/deps.sh cross-windows
deps=$(./scripts/cross/mingw-deps.sh | tail -n 1)
build="${BUILD_DIR:-build-windows}"
mingw=/usr/x86_64-w64-mingw32

# A wine prefix of our own, made before the build runs anything in it; a
# wineserver kept up for the run saves its start-up for each test.
export WINEPREFIX="${WINEPREFIX:-$HOME/.cache/vxpng/wine-prefix}"
export WINEDEBUG=-all
wineboot=$(command -v wineboot || echo /usr/lib/wine/wineboot)
"$wineboot" -i >/dev/null 2>&1 || true
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# zlib linked statically (MinGW's import library would need zlib1.dll).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DVXPNG_MINGW_DEPS="$deps" \
  -DVXPNG_INFLATE=zlib -DVXPNG_PYTHON=OFF \
  -DZLIB_LIBRARY="$mingw/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw/include" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j 2

# Scratch files on the drive wine maps the build tree to, so that the
# build's paths resolve from a test's working directory as well.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vxpng-windows.XXXXXX")
trap 'rm -rf "$scratch"; wineserver -k >/dev/null 2>&1 || true' EXIT
TMPDIR="$scratch" ctest --test-dir "$build" --output-on-failure -j 2
