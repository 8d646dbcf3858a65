#!/bin/sh
# Installs the build BUILD into a scratch directory (DESTDIR) and checks
# what a user of the installed files gets: the C check program built with
# pkg-config against the shared library and against the static one, and
# the Python package imported from where it was installed.
#
#   tests/install_check.sh BUILD SOURCE
set -eu
build="$1"
source="$2"
stage="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-install.XXXXXX")"
trap 'rm -rf "$stage"' EXIT INT TERM
DESTDIR="$stage" cmake --install "$build" >/dev/null
pc_file="$(find "$stage" -name libvxpng.pc)"
pc_dir="$(dirname "$pc_file")"
prefix="$(sed -n 's/^prefix=//p' "$pc_file")"
root="$stage$prefix"
pc() { PKG_CONFIG_PATH="$pc_dir" pkg-config --define-prefix "$@" libvxpng; }
check="$source/libvxpng/tests/c_api_check.c"
sample="$source/samples/sample.png"
libdir="$(pc --variable=libdir)"

# Shared: -lvxpng picks libvxpng.so, which records the SONAME libvxpng.so.1.
cc -o "$stage/shared" "$check" $(pc --cflags --libs)
readelf -d "$stage/shared" | grep -q 'NEEDED.*\[libvxpng\.so\.1\]'
LD_LIBRARY_PATH="$libdir" "$stage/shared" "$sample" >/dev/null

# Static: the archive with the private dependencies pkg-config --static adds.
cc -o "$stage/static" "$check" $(pc --cflags) "$libdir/libvxpng.a" $(pc --static --libs-only-other) \
  $(pc --static --libs | sed 's/-lvxpng//')
! readelf -d "$stage/static" | grep -q libvxpng
"$stage/static" "$sample" >/dev/null

# Python (when built): the package lands in a directory /usr/bin/python3
# searches (for the prefixes /usr and /usr/local); imported from there it
# works.
package="$(find "$root" -path '*-packages/vxpng/__init__.py')"
if [ -z "$package" ]; then
  echo "install check passed (no Python package built): $root"
  exit 0
fi
site="$(dirname "$(dirname "$package")")"
case "$prefix" in
  /usr|/usr/local)
    /usr/bin/python3 -c "import sys; assert '${site#"$stage"}' in sys.path, sys.path" ;;
esac
cd "$stage"
PYTHONPATH="$site" /usr/bin/python3 -c "
import vxpng
assert vxpng.__file__.startswith('$site'), vxpng.__file__
assert vxpng.imread('$sample').shape == (480, 640)
"
echo "install check passed: $root"
