#!/bin/sh
# Builds vxpng and runs it on the shipped sample image.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
status=0
"${BUILD_DIR:-build}/src/vxpng" samples/sample.png || status=$?
if [ "$status" -eq 0 ]; then
  echo
  echo "Wrote samples/sample.json (the document above) and samples/sample.raw ($(wc -c < samples/sample.raw) bytes of reference map)."
fi
exit "$status"
