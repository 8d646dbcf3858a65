#!/bin/sh
# Runs a Windows program under wine: the Windows build's cross-compiling
# emulator, so every test and test listing goes through here.
#
#   scripts/cross/wine-run.sh WINE PROGRAM [ARG...]
#
# Now and then, on a fresh wine prefix, a wine process loses its connection
# to the wineserver ("wine client error:0: recvmsg: Connection reset by
# peer") and fails before or while the program runs. That failure is
# wine's, not the program's: a run that fails with it is made once more, and
# its messages stay in the log above a line that says so. Any other failure
# stands as it is.
set -u
wine=$1
shift
errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -f "$errors"' EXIT
"$wine" "$@" 2>"$errors"
status=$?
cat "$errors" >&2
if [ "$status" -ne 0 ] && grep -q '^wine client error' "$errors"; then
  echo "wine-run: wine lost its server (status $status); running the program again" >&2
  "$wine" "$@"
  status=$?
fi
exit "$status"
