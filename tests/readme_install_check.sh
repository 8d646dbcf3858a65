#!/bin/sh
# The README's "From source" and "As a CMake dependency" blocks run as they
# stand, with HOME a scratch directory (so ~/.local lies in it):
# - "From source" in SOURCE: it configures and builds SOURCE/build (nothing
#   to do after scripts/test.sh, which builds it the same way) and installs
#   into ~/.local, whose vxpng then reads the sample; every program in
#   ~/.local/bin runs (--version) with no PYTHONPATH, the Python package
#   being in Python's user site; `import vxpng` run from ~ with the clone at
#   ~/vxpng gets that package, not the clone as an empty namespace package;
# - the CMake block in a project around the library's C check program
#   (project, add_executable(app app.c), the block): once finding the
#   package installed in ~/.local, once over the source tree
#   (VXPNG_SOURCE_DIR); each program runs on the sample.
#
#   tests/readme_install_check.sh [SOURCE]
set -eu
source="$(realpath "${1:-$(dirname "$0")/..}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-readme.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
block() { "$source/tests/install/readme_block.sh" "$source/README.md" "$1"; }
sample="$source/samples/sample.png"
mkdir "$work/home"

# From source, into ~/.local.
(cd "$source" && HOME="$work/home" sh -eu -c "$(block "From source")") >"$work/block.log" 2>&1 ||
  { tail -30 "$work/block.log" >&2; exit 1; }
local="$work/home/.local"
cp "$sample" "$work/sample.png"
banner="$("$local/bin/vxpng" "$work/sample.png" | sed -n 1p)"
case "$banner" in "Vexlor png version: "*) ;; *) echo "~/.local/bin/vxpng printed '$banner'" >&2; exit 1 ;; esac
[ -f "$work/sample.json" ]
as_user() { (cd "$work/home" && env -u PYTHONUSERBASE -u PYTHONPATH HOME="$work/home" "$@"); }
for program in vxpng-annotate vxpng-scan vxpng-view; do
  [ "$(as_user "$local/bin/$program" --version)" = "$program ${banner#Vexlor png version: }" ] ||
    { echo "~/.local/bin/$program --version: $(as_user "$local/bin/$program" --version 2>&1)" >&2; exit 1; }
done
ln -s "$source" "$work/home/vxpng"
user_site="$(as_user /usr/bin/python3 -c 'import site; print(site.getusersitepackages())')"
as_user /usr/bin/python3 -c "
import vxpng
assert vxpng.__file__ == '$user_site/vxpng/__init__.py', vxpng.__file__
assert 'Vexlor png version: ' + vxpng.__version__ == '$banner', vxpng.__version__
"

# The CMake block, around a C program using the library.
app="$work/app"
mkdir "$app"
cp "$source/libvxpng/tests/c_api_check.c" "$app/app.c"
{
  echo "cmake_minimum_required(VERSION 3.18)"
  echo "project(app LANGUAGES C CXX)"
  echo "add_executable(app app.c)"
  block "As a CMake dependency"
} >"$app/CMakeLists.txt"
cmake -S "$app" -B "$app/installed" -DCMAKE_PREFIX_PATH="$local" >/dev/null
grep -q "^vxpng_DIR:PATH=$local/" "$app/installed/CMakeCache.txt"
cmake --build "$app/installed" >/dev/null
"$app/installed/app" "$sample" >/dev/null
cmake -S "$app" -B "$app/source" -DVXPNG_SOURCE_DIR="$source" -DCMAKE_DISABLE_FIND_PACKAGE_vxpng=ON >/dev/null
cmake --build "$app/source" -j2 >/dev/null
[ -d "$app/source/vxpng/libvxpng" ]
"$app/source/app" "$sample" >/dev/null
echo "README install check passed"
