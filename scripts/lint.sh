#!/bin/sh
# Checks the sources' style and runs clang-tidy's bug-finding checks,
# changing nothing. Each checker is a function lint_NAME run below in turn,
# whatever the others found; the status is non-zero when any of them found
# something.
set -u
cd "$(dirname "$0")/.." || exit 2
./scripts/deps.sh || exit 2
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

# The Python package, its tests, the benchmarks', the fault sweep's and the
# screenshots' scripts, by flake8 with the settings in .flake8.
lint_python() {
  /usr/bin/python3 -m flake8 setup.py python bench/*.py tests/faults/*.py scripts/*.py
}

# The C and C++ sources, by clang-format with the .clang-format nearest each
# file: the library's C style in libvxpng/, include/ and tests/faults/, the
# tools' Google style elsewhere.
lint_cpp() {
  git ls-files '*.c' '*.cpp' '*.h' | grep -v '^fuzz/corpus/' | xargs clang-format-14 --dry-run --Werror
}

# The C and C++ sources the build compiles on this system, by clang-tidy
# with the bug-finding checks in .clang-tidy (tests/faults/ has its own
# exception). The build is configured, not built, in build-lint/ (or
# $LINT_BUILD_DIR) for its compile commands. Only the findings are printed.
lint_tidy() {
  dir="${LINT_BUILD_DIR:-build-lint}"
  cmake -S . -B "$dir" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null || return 1
  log="$dir/clang-tidy.log"
  if run-clang-tidy-14 -j "$(nproc)" -p "$dir" -quiet >"$log" 2>&1; then
    return 0
  fi
  # Without run-clang-tidy's colours and its count of suppressed warnings.
  sed "s/$(printf '\033')\[[0-9;]*m//g" "$log" |
    grep -v -e '^[0-9]* warnings\{0,1\} generated\.$' -e '^clang-tidy-14 ' >&2
  return 1
}

lint_python
report python $?
lint_cpp
report cpp $?
lint_tidy
report clang-tidy $?
exit $status
