#!/bin/sh
# Builds vxpng for another platform and runs its test suite there:
#   scripts/cross-test.sh TARGET
# with TARGET one of aarch64, s390x, windows (scripts/cross/TARGET.sh).
# Each installs what it needs, builds into build-TARGET/ and ends with the
# test runner's summary; docs/platforms.md says what each one tests.
set -eu
cd "$(dirname "$0")/.."
target="${1:-}"
helpers='sysroot\|linux\|mingw-deps'
case "$target" in
  "" | */* | .* | sysroot | linux | mingw-deps)
    echo "usage: $0 TARGET, with TARGET one of:" \
      $(ls scripts/cross | sed -n 's/\.sh$//p' | grep -vx "$helpers") >&2
    exit 2 ;;
esac
if [ ! -f "scripts/cross/$target.sh" ]; then
  echo "cross-test: no target '$target' (scripts/cross/$target.sh)" >&2
  exit 2
fi
exec sh "scripts/cross/$target.sh"
