#!/bin/sh
# Builds, for Windows x86-64 (MinGW-w64), the libraries Debian ships no
# MinGW build of, from Debian's own source packages at pinned versions:
# JsonCpp, libspng, GoogleTest, ISA-L (its assembly by nasm) and libpng
# (the library tests' referee decoder), static
# (libspng's build makes its DLL as well; nothing uses it). The result is cached outside the source tree,
# under a name that changes with this script and the toolchain file, and
# its path is printed on the last line.
#   VXPNG_CACHE  where the cache lives (default ~/.cache/vxpng)
set -eu
cd "$(dirname "$0")/../.."
root=$PWD
jsoncpp=libjsoncpp=1.9.5-4
spng=libspng=0.7.3-3
gtest=googletest=1.12.1-0.2
isal=libisal=2.30.0-5
png=libpng1.6=1.6.39-2+deb12u5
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
apt-get source -qq "$jsoncpp" "$spng" "$gtest" "$isal" "$png" >apt-source.log 2>&1 || { cat apt-source.log >&2; exit 1; }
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
build libpng1.6-1.6.39 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include

# ISA-L's own makefile for MinGW; its headers laid out as Debian's are.
make -C libisal-2.30.0 -f Makefile.unx arch=mingw AS=nasm -j 2 lib isa-l.h >isal.log 2>&1 ||
  { tail -n 40 isal.log >&2; exit 1; }
mkdir -p "$prefix/include/isa-l"
cp libisal-2.30.0/include/crc.h libisal-2.30.0/include/crc64.h libisal-2.30.0/include/erasure_code.h \
  libisal-2.30.0/include/gf_vect_mul.h libisal-2.30.0/include/igzip_lib.h \
  libisal-2.30.0/include/mem_routines.h libisal-2.30.0/include/raid.h libisal-2.30.0/include/test.h \
  libisal-2.30.0/include/types.h "$prefix/include/isa-l/"
cp libisal-2.30.0/isa-l.h "$prefix/include/"
cp libisal-2.30.0/bin/isa-l.a "$prefix/lib/libisal.a"
cat >"$prefix/lib/pkgconfig/libisal.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libisal
Description: Intel(R) Intelligent Storage Acceleration Library (static)
Version: 2.30.0
Libs: -L\${libdir} -lisal
Cflags: -I\${includedir}
PC
echo "built libisal-2.30.0" >&2

# libspng's own .pc names its shared library; ours names the static one.
# zlib is MinGW's own (libz-mingw-w64-dev), which the build links after it.
cat >"$prefix/lib/pkgconfig/spng.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (static)
Version: 0.7.3
Libs: -L\${libdir} -lspng_static
Cflags: -I\${includedir} -DSPNG_STATIC
PC
touch "$prefix/.complete"
echo "$prefix"
