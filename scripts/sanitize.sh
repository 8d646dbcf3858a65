#!/bin/sh
# Builds everything in ./build-asan with AddressSanitizer and
# UndefinedBehaviorSanitizer (any report is fatal, leaks included) and runs
# the whole test suite there; then runs the fuzz targets as CI does
# (scripts/fuzz.sh --ci: the committed seeds, a fixed random seed and a
# fixed number of executions, so a commit always gets the same verdict).
# The Python package is left out of this build: an ASan-instrumented
# extension cannot be loaded into the uninstrumented interpreter without
# preloading the sanitizer runtime.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh hardening
build=build-asan
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVXPNG_PYTHON=OFF -DVXPNG_WERROR=ON \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" >/dev/null
cmake --build "$build" -j "$(nproc)"
ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
./scripts/fuzz.sh --ci
