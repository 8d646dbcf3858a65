#!/bin/sh
# A Linux cross build tested under qemu-user:
#   scripts/cross/linux.sh TARGET DEBIAN_ARCH INFLATE
# TARGET names the toolchain file cmake/toolchains/TARGET-linux-gnu.cmake
# and the build directory build-TARGET/; DEBIAN_ARCH is Debian's name for
# the architecture; INFLATE the fast paths' library (isal or zlib).
set -eu
cd "$(dirname "$0")/../.."
target="$1"
arch="$2"
inflate="$3"
./scripts/deps.sh "cross-$target"
cache="${VXPNG_CROSS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vxpng-cross}"
sysroot="$cache/$arch"
./scripts/cross/sysroot.sh "$arch" "$sysroot"
build="build-$target"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$target-linux-gnu.cmake" \
  -DVXPNG_CROSS_SYSROOT="$sysroot" -DVXPNG_INFLATE="$inflate" -DVXPNG_BUILD_BENCH=OFF \
  -DVXPNG_WERROR="${VXPNG_WERROR:-ON}" >/dev/null
cmake --build "$build" -j 2
ctest --test-dir "$build" -j 2 --output-on-failure
