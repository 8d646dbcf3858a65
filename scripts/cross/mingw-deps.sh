#!/bin/sh
# Builds, for Windows x86-64 (MinGW-w64), the libraries Debian ships no
# MinGW build of, from Debian's own source packages at pinned versions:
# JsonCpp, libspng and GoogleTest, static (libspng's build makes its DLL as
# well; nothing uses it). The result is cached outside the source tree,
# under a name that changes with this script and the toolchain file, and
# its path is printed on the last line.
#   VXPNG_CACHE  where the cache lives (default ~/.cache/vxpng)
set -eu
cd "$(dirname "$0")/../.."
root=$PWD
jsoncpp=libjsoncpp=1.9.5-4
spng=libspng=0.7.3-3
gtest=googletest=1.12.1-0.2
toolchain="$root/cmake/toolchains/mingw-w64-x86_64.cmake"

key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
prefix="${VXPNG_CACHE:-$HOME/.cache/vxpng}/mingw-deps-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# Debian's source packages: a deb-src entry for the archive the system uses.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    $sudo tee /etc/apt/sources.list.d/vxpng-deb-src.sources >/dev/null
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vxpng-mingw-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Unpacked as this user, so that apt need not hand the download to _apt.
apt-get source -qq "$jsoncpp" "$spng" "$gtest" >apt-source.log 2>&1 || { cat apt-source.log >&2; exit 1; }
rm -rf "$prefix"
mkdir -p "$prefix"

build() {
  name="$1"
  shift
  cmake -S "$name" -B "build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "$@" >"$name.log" 2>&1 &&
    cmake --build "build-$name" -j 2 >>"$name.log" 2>&1 &&
    cmake --install "build-$name" >>"$name.log" 2>&1 || { tail -n 40 "$name.log" >&2; exit 1; }
  echo "built $name" >&2
}

build libjsoncpp-1.9.5 -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
  -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF
build libspng-0.7.3 -DSPNG_SHARED=ON -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF -DENABLE_OPT=ON
build googletest-1.12.1 -DBUILD_GMOCK=OFF -Dgtest_force_shared_crt=ON

# libspng's own .pc names its shared library; ours names the static one.
cat >"$prefix/lib/pkgconfig/spng.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (static)
Version: 0.7.3
Libs: -L\${libdir} -lspng_static /usr/x86_64-w64-mingw32/lib/libz.a
Cflags: -I\${includedir} -DSPNG_STATIC
PC
# zlib is MinGW's own (libz-mingw-w64-dev).
cat >"$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=/usr/x86_64-w64-mingw32
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: /usr/x86_64-w64-mingw32/lib/libz.a
Cflags: -I\${includedir}
PC
touch "$prefix/.complete"
echo "$prefix"
