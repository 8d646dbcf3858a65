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
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# A build configured against other dependencies starts afresh (pkg-config's
# findings are cached).
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^VXPNG_MINGW_DEPS:[A-Z]*=$deps\$" "$build/CMakeCache.txt"; then
  rm -f "$build/CMakeCache.txt"
fi
# zlib linked statically (MinGW's import library would need zlib1.dll), and
# once more after every other library: a static library resolves only what
# comes before it, and libspng's and libpng's needs come later.
system_libraries="$mingw/lib/libz.a -lkernel32 -luser32 -lgdi32 -lwinspool -lshell32 -lole32 -loleaut32 -luuid -lcomdlg32 -ladvapi32"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DVXPNG_MINGW_DEPS="$deps" \
  -DVXPNG_PYTHON=OFF -DVXPNG_WERROR="${VXPNG_WERROR:-ON}" \
  -DZLIB_LIBRARY="$mingw/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw/include" \
  -DCMAKE_C_STANDARD_LIBRARIES="$system_libraries" -DCMAKE_CXX_STANDARD_LIBRARIES="$system_libraries" \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j 2

# Scratch files on the drive wine maps the build tree to, so that the
# build's paths resolve from a test's working directory as well.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vxpng-windows.XXXXXX")
trap 'rm -rf "$scratch"; wineserver -k >/dev/null 2>&1 || true' EXIT
TMPDIR="$scratch" ctest --test-dir "$build" --output-on-failure -j 2
