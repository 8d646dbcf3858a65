#!/bin/sh
# Installs the Debian packages needed to build, test and lint vxpng (the Python
# package included, also as pip builds it; the viewer's page is tested in
# headless Chromium through Selenium), when missing.
# With the argument "hardening" it installs instead what the sanitizer,
# fuzzing and valgrind scripts need on top: clang 14 with its sanitizer and
# libFuzzer runtimes, and valgrind. With "bench", what the Python benchmarks
# compare against on top: OpenCV and Pillow. With "package", what the
# Debian package's check needs on top: lintian, and debootstrap for the
# throwaway Debian root it installs the package into. With "cross-aarch64"
# or "cross-s390x", what that cross build needs on top. With
# "cross-windows", what the Windows cross build and its tests need (alone):
# MinGW-w64, its zlib, nasm for ISA-L, wine, and dpkg-dev to unpack
# Debian's source packages.
set -eu
packages="build-essential cmake pkg-config libspng-dev libisal-dev libjsoncpp-dev libgtest-dev zlib1g-dev libpng-dev
  python3-dev pybind11-dev python3-numpy python3-pytest python3-pandas python3-dask python3-distributed
  python3-venv python3-pip python3-setuptools python3-wheel
  mypy flake8 clang-format-14 clang-tidy-14 git python3-build
  chromium chromium-driver python3-selenium"
hardening_packages="clang-14 libclang-rt-14-dev valgrind"
# The readers the Python benchmarks compare against; nothing else needs them.
bench_packages="python3-opencv python3-pil"
package_packages="lintian debootstrap"
# Cross builds tested under qemu-user (scripts/cross-test.sh): the target's
# compilers and emulator; its libraries come from scripts/cross/sysroot.sh.
cross_aarch64_packages="g++-aarch64-linux-gnu qemu-user"
cross_s390x_packages="g++-s390x-linux-gnu qemu-user"
windows_packages="build-essential cmake pkg-config dpkg-dev g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm wine64 wine"
case "${1:-}" in
  "") ;;
  hardening) packages="$packages $hardening_packages" ;;
  bench) packages="$packages $bench_packages" ;;
  package) packages="$packages $package_packages" ;;
  cross-aarch64) packages="$packages $cross_aarch64_packages" ;;
  cross-s390x) packages="$packages $cross_s390x_packages" ;;
  cross-windows) packages="$windows_packages" ;;
  *) echo "usage: $0 [hardening | bench | package | cross-aarch64 | cross-s390x | cross-windows]" >&2; exit 2 ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing:$missing"
# Wait for another apt run (another of these scripts, say) instead of failing.
lock="-o DPkg::Lock::Timeout=900"
$sudo apt-get $lock update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get $lock install -y -qq $missing >/dev/null
