#!/bin/sh
# Prints the fenced code block that follows the heading "### HEADING" in
# README.md (the first one after it), without the fences; fails when there
# is none. The install checks run these blocks as the README gives them.
#
#   tests/install/readme_block.sh README HEADING
set -eu
block="$(awk -v heading="### $2" '
  $0 == heading { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  found && /^#/ && !inside { exit }
  inside { print }
' "$1")"
if [ -z "$block" ]; then
  echo "readme_block.sh: no command block under \"### $2\" in $1" >&2
  exit 1
fi
printf '%s\n' "$block"
