#!/bin/sh
# `import vxpng` from a build tree's python/ that cannot give the package
# fails with one line saying what to build, never with Python's
# "partially initialized module" error:
# - configured with VXPNG_PYTHON=OFF (as scripts/run-sample.sh configures a
#   new build): the line names the option and the target vxpng_python;
# - configured with the package but the extension not built (the .py files
#   are copied at configure time): the line names the target.
#
#   tests/build_tree_python_check.sh SOURCE WORK
set -eu
source="$(realpath "$1")"
work="$2"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "build tree python check: $*" >&2; exit 1; }
import_error() {
  status=0
  (cd "$work" && PYTHONPATH="$1/python" /usr/bin/python3 -c "import vxpng") >"$work/out" 2>"$work/err" ||
    status=$?
  [ "$status" -eq 1 ] || fail "$1: import vxpng gave status $status"
  ! grep -q "partially initialized" "$work/err" || fail "$1: $(cat "$work/err")"
  tail -1 "$work/err"
}
cmake -S "$source" -B "$work/off" -DVXPNG_BUILD_TESTS=OFF -DVXPNG_PYTHON=OFF -DVXPNG_BUILD_BENCH=OFF >/dev/null
line="$(import_error "$work/off")"
[ "$line" = "ImportError: vxpng: $work/off was configured without the Python package (VXPNG_PYTHON=OFF, as scripts/run-sample.sh does): run scripts/deps.sh python, then cmake -S $source -B $work/off -DVXPNG_PYTHON=ON and cmake --build $work/off --target vxpng_python (scripts/test.sh builds everything)" ] ||
  fail "python off: $line"
cmake -S "$source" -B "$work/on" -DVXPNG_BUILD_TESTS=OFF -DVXPNG_PYTHON=ON -DVXPNG_BUILD_BENCH=OFF >/dev/null
line="$(import_error "$work/on")"
[ "$line" = "ImportError: vxpng: the extension vxpng._vxpng is not built in $work/on/python/vxpng: run cmake --build $work/on --target vxpng_python" ] ||
  fail "extension not built: $line"
rm -rf "$work"
echo "build tree python check passed"
