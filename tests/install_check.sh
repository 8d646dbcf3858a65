#!/bin/sh
# Installs the build BUILD twice and checks what a user of the installed
# files gets:
# - into a scratch directory (DESTDIR) at the configured prefix: the C check
#   program built with pkg-config --define-prefix against the shared library
#   and against the static one, the Python package imported from where it
#   was installed, and that every installed piece carries the project's one
#   version;
# - with `cmake --install --prefix DIR`: the same C program built with plain
#   pkg-config, whose flags must point into DIR, and a C++ CMake project
#   using the CMake package found there.
#
#   tests/install_check.sh BUILD SOURCE
set -eu
build="$1"
source="$2"
stage="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-install.XXXXXX")"
trap 'rm -rf "$stage"' EXIT INT TERM
check="$source/libvxpng/tests/c_api_check.c"
sample="$source/samples/sample.png"

# Builds the C check program with the pkg-config command $1 (a function
# taking pkg-config options), shared and static, into $2, and runs both.
c_programs() {
  pc="$1"
  out="$2"
  libdir="$($pc --variable=libdir)"
  # Shared: -lvxpng picks libvxpng.so, which records the SONAME libvxpng.so.1.
  cc -o "$out/shared" "$check" $($pc --cflags --libs)
  readelf -d "$out/shared" | grep -q 'NEEDED.*\[libvxpng\.so\.1\]'
  LD_LIBRARY_PATH="$libdir" "$out/shared" "$sample" >/dev/null
  # Static: the archive with the private dependencies pkg-config --static adds.
  cc -o "$out/static" "$check" $($pc --cflags) "$libdir/libvxpng.a" $($pc --static --libs-only-other) \
    $($pc --static --libs | sed 's/-lvxpng//')
  ! readelf -d "$out/static" | grep -q libvxpng
  "$out/static" "$sample" >/dev/null
}

# 1. DESTDIR at the configured prefix.
mkdir "$stage/destdir"
DESTDIR="$stage/destdir" cmake --install "$build" >/dev/null
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
root="$stage/destdir$prefix"
pc_dir="$(dirname "$(find "$root" -name libvxpng.pc)")"
pc_staged() { PKG_CONFIG_PATH="$pc_dir" pkg-config --define-prefix "$@" libvxpng; }
c_programs pc_staged "$stage"

# One version, the project's in the top CMakeLists.txt: the .pc file, the
# shared library's file name, the man pages that name one, and the
# library's own vxpng_version() as the tool's banner prints it (with the
# build number as fourth part).
version="$(sed -n 's/^project(vxpng VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")"
[ -n "$version" ]
[ "$(pc_staged --modversion)" = "$version" ]
[ -f "$(pc_staged --variable=libdir)/libvxpng.so.$version" ]
for page in "$root"/share/man/man1/*.1; do
  ! head -1 "$page" | grep -q '"vxpng [0-9]' || head -1 "$page" | grep -q "\"vxpng $version\""
done
cp "$sample" "$stage/version.png"
banner="$("$root/bin/vxpng" "$stage/version.png" | head -1)"
case "$banner" in
  "Vexlor png version: $version."[0-9]*) ;;
  *) echo "banner '$banner' does not carry version $version" >&2; exit 1 ;;
esac

# The programs: bin/ holds those of the README's table and docs/install.md's,
# and no other, each with its man page; each but vxpng (whose argument is
# always a path) answers --version with its name and the banner's version.
# A build without the Python package has no vxpng-view.
python_site="$(dirname "$(dirname "$(find "$root" -path '*-packages/vxpng/__init__.py' | head -1)")")"
programs() {
  sed -n '/^| program |/,/^$/s/^| `\(vxpng[a-z-]*\)[ `].*/\1/p' "$1" |
    if [ -d "$python_site/vxpng" ]; then cat; else grep -vx vxpng-view; fi | sort
}
installed="$(ls "$root/bin" | sort)"
[ "$(programs "$source/README.md")" = "$installed" ] ||
  { echo "README.md lists $(programs "$source/README.md" | paste -s -d ' '); bin/ holds $installed" >&2; exit 1; }
[ "$(programs "$source/docs/install.md")" = "$installed" ] ||
  { echo "docs/install.md lists $(programs "$source/docs/install.md" | paste -s -d ' '); bin/ holds $installed" >&2; exit 1; }
[ "$(cd "$root/share/man/man1" && ls | sed 's/\.1$//' | sort)" = "$installed" ]
for program in $installed; do
  [ "$program" != vxpng ] || continue
  got="$(PYTHONPATH="$python_site" "$root/bin/$program" --version)"
  [ "$got" = "$program ${banner#Vexlor png version: }" ] || { echo "$program --version: $got" >&2; exit 1; }
done

# 2. `--prefix DIR`: pkg-config, with no option, points into DIR.
moved="$stage/any/where"
cmake --install "$build" --prefix "$moved" >/dev/null
moved_pc_dir="$(dirname "$(find "$moved" -name libvxpng.pc)")"
pc_moved() { PKG_CONFIG_PATH="$moved_pc_dir" pkg-config "$@" libvxpng; }
[ "$(realpath "$(pc_moved --variable=includedir)")" = "$(realpath "$moved/include")" ]
[ "$(realpath "$(pc_moved --variable=libdir)")" = "$(realpath "$moved_pc_dir/..")" ]
[ "$(pc_moved --modversion)" = "$(pc_staged --modversion)" ]
mkdir "$stage/moved"
c_programs pc_moved "$stage/moved"

# 3. The CMake package of the --prefix install: find_package(vxpng 1.0)
# from there (and nowhere else), the C++ consumer linked with vxpng::vxpng
# and vxpng::vxpng_shared, each run; it checks that the package's version
# is the library's.
consumer="$stage/consumer"
cmake -S "$source/tests/install/cmake_consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$moved" >/dev/null
grep -q "^vxpng_DIR:PATH=$moved/" "$consumer/CMakeCache.txt"
cmake --build "$consumer" >/dev/null
! readelf -d "$consumer/consumer_static" | grep -q libvxpng
readelf -d "$consumer/consumer_shared" | grep -q 'NEEDED.*\[libvxpng\.so\.1\]'
ctest --test-dir "$consumer" --output-on-failure >/dev/null

# 4. Python (when built), from the DESTDIR install: the package lands in a
# directory /usr/bin/python3 searches (for the prefixes /usr and
# /usr/local); imported from there it works, and its __version__ is the
# banner's; the viewer's command runs.
package="$(find "$root" -path '*-packages/vxpng/__init__.py')"
if [ -z "$package" ]; then
  echo "install check passed (no Python package built): $root, $moved"
  exit 0
fi
site="$(dirname "$(dirname "$package")")"
case "$prefix" in
  /usr|/usr/local)
    /usr/bin/python3 -c "import sys; assert '${site#"$stage/destdir"}' in sys.path, sys.path" ;;
esac
cd "$stage"
PYTHONPATH="$site" /usr/bin/python3 -c "
import vxpng
assert vxpng.__file__.startswith('$site'), vxpng.__file__
assert vxpng.imread('$sample').shape == (480, 640)
assert 'Vexlor png version: ' + vxpng.__version__ == '$banner', vxpng.__version__
"
# vxpng-view runs from bin/ with its page files beside the package.
PYTHONPATH="$site" "$root/bin/vxpng-view" --help | grep -q "^usage: vxpng-view"
PYTHONPATH="$site" "$root/bin/vxpng-check" --help | grep -q "^usage: vxpng-check"
PYTHONPATH="$site" "$root/bin/vxpng-check" "$sample" | grep -q "^vxpng-check: 1 file checked, no findings"
# vxpng-camera runs from bin/ the same way, its man page beside the others'.
PYTHONPATH="$site" "$root/bin/vxpng-camera" "$sample" | grep -q "^camera_matrix: !!opencv-matrix"
[ -f "$root/share/man/man1/vxpng-camera.1" ]
# Every file of the page, the vendored three.js included.
(cd "$source/python/vxpng/view/static" && find . -type f) | while read -r file; do
  cmp -s "$source/python/vxpng/view/static/$file" "$site/vxpng/view/static/$file" ||
    { echo "not installed as in the source: $file" >&2; exit 1; }
done
echo "install check passed: $root, $moved"
