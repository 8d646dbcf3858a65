#!/bin/sh
# The Python package as pip users get it, offline, from Debian's packages
# only (--no-build-isolation --no-index):
# - a missing build dependency stops `pip install .` at once with one line
#   naming the Debian package to install;
# - the README's pip block (`pip install .` into a fresh ~/venv, HOME being
#   a scratch directory): the whole Python test suite against the installed
#   copy and its tools, the metadata's version against the project's, then
#   `pip uninstall` removes all of it; then the same venv with
#   `pip install -e .`;
# - `pip wheel .`: the wheel holds the extension and the tools, needs no
#   library outside Debian's, and installs into a second fresh venv;
# - the sdist (`python3 -m build --sdist --no-isolation`) builds a wheel
#   with the same files;
# - an older version (the sdist with the version lowered, and a module the
#   current one does not have) upgraded by `pip install .`: the current
#   version, nothing of the old one left.
# The first build takes about a minute (two idle cores), the whole check
# three to four builds; setuptools keeps its CMake tree in
# SOURCE/build/setuptools, so a second run rebuilds only what changed.
#
#   tests/python_package_check.sh [SOURCE]
set -eu
source="$(realpath "${1:-$(dirname "$0")/..}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-pip.XXXXXX")"
trap 'rm -rf "$work"' EXIT INT TERM
pip_flags="--no-build-isolation --no-index --quiet"
version="$(sed -n 's/^project(vxpng VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")"
[ -n "$version" ]

# 1. The README's block: pip install . into ~/venv; the suite runs against
# the installed copy (python/ is not on the path: the tests import what pip
# installed).
venv="$work/venv"
(cd "$source" && HOME="$work" sh -eu -c "$("$source/tests/install/readme_block.sh" \
  "$source/README.md" "With pip, into a venv")")
site="$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')"
"$venv/bin/pip" show vxpng | grep -x "Version: $version" >/dev/null
cd "$source/python/tests"
"$venv/bin/python" -c "
import importlib.metadata, vxpng
assert vxpng.__file__.startswith('$site/'), vxpng.__file__
assert vxpng.__version__.rsplit('.', 1)[0] == importlib.metadata.version('vxpng') == '$version'
"
[ "$("$venv/bin/vxpng" | head -1)" = "Please input the vxpng file!" ]
"$venv/bin/vxpng-view" --help | grep -q "^usage: vxpng-view"
"$venv/bin/vxpng-check" --help | grep -q "^usage: vxpng-check"
"$venv/bin/vxpng-camera" --version | grep -qx "vxpng-camera $version\.[0-9]*"
VXPNG_SOURCE_DIR="$source" VXPNG_TOOL="$venv/bin/vxpng" VXPNG_ANNOTATE_TOOL="$venv/bin/vxpng-annotate" \
  VXPNG_SCAN_TOOL="$venv/bin/vxpng-scan" VXPNG_EDIT_TOOL="$venv/bin/vxpng-edit" \
  VXPNG_DIFF_TOOL="$venv/bin/vxpng-diff" VXPNG_CHECK_TOOL="$venv/bin/vxpng-check" PYTHONDONTWRITEBYTECODE=1 \
  "$venv/bin/python" -m pytest -q -p no:cacheprovider .
"$venv/bin/pip" uninstall --yes --quiet vxpng
! "$venv/bin/python" -c "import vxpng" 2>/dev/null
[ ! -e "$venv/bin/vxpng" ] && [ ! -e "$venv/bin/vxpng-view" ] && [ ! -e "$venv/bin/vxpng-camera" ] \
  && [ ! -e "$venv/bin/vxpng-check" ] && [ ! -e "$site/vxpng" ]

# A missing build dependency (no program on PATH; no pkg-config module
# found) stops the build before CMake runs, with one line naming the
# Debian packages.
mkdir "$work/empty"
for case in "PATH=$work/empty|cmake, pkg-config, c++ (install the Debian packages cmake pkgconf g++;" \
  "PKG_CONFIG_LIBDIR=$work/empty|libspng, ISA-L, JsonCpp, zlib (install the Debian packages libspng-dev libisal-dev libjsoncpp-dev zlib1g-dev;"; do
  if output="$(cd "$source" && env "${case%%|*}" "$venv/bin/pip" install $pip_flags . 2>&1)"; then
    echo "pip install . succeeded with ${case%%|*}" >&2
    exit 1
  fi
  echo "$output" | grep -F -q "vxpng: missing build dependencies: ${case#*|} scripts/deps.sh installs all)" ||
    { echo "$output" >&2; exit 1; }
  ! echo "$output" | grep -q "CMake Error"
done

# pip install -e .: the package from python/vxpng with the extension built
# beside it (left there when it was there before).
extension="$(cd "$source/python/vxpng" && ls _vxpng*.so 2>/dev/null || true)"
(cd "$source" && "$venv/bin/pip" install $pip_flags --editable .)
"$venv/bin/python" -c "
import vxpng
assert vxpng.__file__ == '$source/python/vxpng/__init__.py', vxpng.__file__
assert vxpng.immeta('$source/samples/sample.png')['VX_PNG_INFO']['vxpng_magic'] == 'VXPNG'
"
"$venv/bin/pip" uninstall --yes --quiet vxpng
[ -n "$extension" ] || rm -f "$source"/python/vxpng/_vxpng*.so

# 2. pip wheel .: the extension and the tools, linked with Debian's
# libraries only (libvxpng is in them), into a second venv.
(cd "$source" && "$venv/bin/pip" wheel $pip_flags --no-deps --wheel-dir "$work/wheels" .)
wheel="$(ls "$work/wheels"/vxpng-"$version"-*.whl)"
/usr/bin/python3 -m zipfile -e "$wheel" "$work/unpacked"
for binary in "$work/unpacked"/vxpng/_vxpng*.so "$work/unpacked"/vxpng-*.data/data/bin/*; do
  ! ldd "$binary" | grep -E 'not found|libvxpng'
done
# The viewer's page whole, the vendored three.js included.
(cd "$source/python/vxpng/view/static" && find . -type f) | while read -r file; do
  cmp -s "$source/python/vxpng/view/static/$file" "$work/unpacked/vxpng/view/static/$file" ||
    { echo "not installed as in the source: $file" >&2; exit 1; }
done
second="$work/second"
/usr/bin/python3 -m venv --system-site-packages "$second"
"$second/bin/pip" install $pip_flags "$wheel"
cp "$source/samples/sample.png" "$work/sample.png"
"$second/bin/vxpng-scan" "$work/sample.png" | grep -q '"status":"ok"'
"$second/bin/python" -c "
import vxpng
assert vxpng.__file__.startswith('$second/'), vxpng.__file__
assert vxpng.imread('$work/sample.png').shape == (480, 640)
"
# 3. The sdist builds the same wheel (the same files; the build's bytes may
# differ).
/usr/bin/python3 -m build --sdist --no-isolation --outdir "$work/sdist" "$source" >/dev/null
"$venv/bin/pip" wheel $pip_flags --no-deps --wheel-dir "$work/from-sdist" "$work/sdist/vxpng-$version.tar.gz"
names() { /usr/bin/python3 -c "import sys, zipfile; print('\\n'.join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))" "$1"; }
[ "$(names "$wheel")" = "$(names "$(ls "$work/from-sdist"/vxpng-"$version"-*.whl)")" ]

# 4. Upgrade: version 0.9.0 (the sdist with the version lowered and one
# module more), then `pip install .`.
mkdir "$work/old"
tar -xzf "$work/sdist/vxpng-$version.tar.gz" -C "$work/old"
old="$work/old/vxpng-$version"
sed -i 's/^project(vxpng VERSION [0-9.]*/project(vxpng VERSION 0.9.0/' "$old/CMakeLists.txt"
echo '"""A module of an older version."""' >"$old/python/vxpng/retired.py"
upgrade="$work/upgrade"
/usr/bin/python3 -m venv --system-site-packages "$upgrade"
(cd "$old" && "$upgrade/bin/pip" install $pip_flags .)
"$upgrade/bin/pip" show vxpng | grep -x "Version: 0.9.0" >/dev/null
upgrade_site="$("$upgrade/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')"
[ -f "$upgrade_site/vxpng/retired.py" ]
(cd "$source" && "$upgrade/bin/pip" install $pip_flags .)
"$upgrade/bin/pip" show vxpng | grep -x "Version: $version" >/dev/null
[ ! -e "$upgrade_site/vxpng/retired.py" ] && [ ! -e "$upgrade_site/vxpng-0.9.0.dist-info" ]
[ "$("$upgrade/bin/vxpng" "$work/sample.png" | sed -n 1p)" = "Vexlor png version: $version.0" ]
"$upgrade/bin/python" -c "import vxpng; assert vxpng.__version__ == '$version.0', vxpng.__version__"
echo "python package check passed: $wheel"
