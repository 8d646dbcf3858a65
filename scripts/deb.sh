#!/bin/sh
# Builds the Debian package vxpng_VERSION_ARCH.deb in ./build-deb (or
# $DEB_BUILD_DIR): a Release build for the prefix /usr with Debian's
# hardening flags (dpkg-buildflags, all of them), without the tests and
# the benchmarks, packed by CPack.
# Prints the package's path.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh deb
build="${DEB_BUILD_DIR:-build-deb}"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVXPNG_BUILD_TESTS=OFF -DVXPNG_BUILD_BENCH=OFF ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/vxpng_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$(realpath "$build")"/vxpng_*.deb
