#!/bin/sh
# Builds and tests another target from this tree: scripts/cross/TARGET.sh
# installs what it needs, builds and runs the tests, ending with the test
# runner's summary.
#   usage: scripts/cross-test.sh TARGET
set -eu
cd "$(dirname "$0")/.."
target="${1:-}"
if [ -z "$target" ] || [ ! -f "scripts/cross/$target.sh" ]; then
  echo "usage: $0 TARGET (one of: $(ls scripts/cross | sed -n 's/\.sh$//p' | grep -v mingw-deps | tr '\n' ' '))" >&2
  exit 2
fi
exec "scripts/cross/$target.sh"
