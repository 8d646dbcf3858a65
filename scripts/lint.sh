#!/bin/sh
# Checks the sources' style without changing them. Each checker is a
# function lint_NAME run below in turn, whatever the others found; the
# status is non-zero when any of them found something.
set -u
cd "$(dirname "$0")/.." || exit 2
./scripts/deps.sh lint || exit 2
status=0

# Prints the outcome of checker $1, which exited with $2.
report() {
  if [ "$2" -eq 0 ]; then
    echo "lint: $1: clean"
  else
    echo "lint: $1: findings above" >&2
    status=1
  fi
}

# The Python package, its tests, the benchmarks' and the fault sweep's
# scripts, by flake8 with the settings in .flake8.
lint_python() {
  /usr/bin/python3 -m flake8 setup.py python bench/*.py tests/faults/*.py
}

# The C and C++ sources, by clang-format with the .clang-format nearest each
# file: the library's C style in libvxpng/, include/ and tests/faults/, the
# tools' Google style elsewhere.
lint_cpp() {
  git ls-files '*.c' '*.cpp' '*.h' | grep -v '^fuzz/corpus/' | xargs clang-format-14 --dry-run --Werror
}

lint_python
report python $?
lint_cpp
report cpp $?
exit $status
