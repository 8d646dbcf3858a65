#!/bin/sh
# Installs the Debian packages of a tier of scripts/packages.txt, with the
# tiers it builds on, when missing:
#   scripts/deps.sh [TIER]          install them
#   scripts/deps.sh --list [TIER]   print them, one a line, installing nothing
# With no tier, "all": what building, testing and linting vxpng needs (the
# Python package included, also as pip builds it; the viewer's page is
# tested in headless Chromium through Selenium). "build" is the library and
# the tools alone, "python" adds the Python package, "test" the test suite,
# "browser" the viewer's page tests, "lint" the style checks alone. On top
# of "all": "hardening" for the sanitizer, fuzzing and valgrind scripts,
# "bench" for the Python benchmarks, "package" for the Debian package's
# check, "cross-aarch64" or "cross-s390x" for that cross build;
# "cross-windows" is what the Windows cross build and its tests need (with
# the compilers and build programs alone). The list says what each holds.
set -eu
list="$(dirname "$0")/packages.txt"
[ -r "$list" ] || { echo "deps.sh: cannot read the list of packages $list" >&2; exit 2; }

# Prints the packages of tier $1 and of the tiers it builds on, in the list's
# order, each once; fails with status 3 for a tier the list does not have.
packages_of() {
  awk -v want="$1" '
    function take(tier,   n, names, i) {
      if (tier in taken) return
      if (!(tier in known)) { print "deps.sh: " FILENAME " has no tier " tier > "/dev/stderr"; exit 4 }
      taken[tier] = 1
      n = split(bases[tier], names, " ")
      for (i = 1; i <= n; i++) take(names[i])
    }
    /^[ \t]*(#|$)/ { next }
    /^\[/ {
      head = $0
      gsub(/[\[\]:]/, " ", head)
      n = split(head, names, " ")
      tier = names[1]
      known[tier] = 1
      bases[tier] = ""
      for (i = 2; i <= n; i++) bases[tier] = bases[tier] " " names[i]
      next
    }
    { count++; package[count] = $1; of[count] = tier }
    END {
      if (!(want in known)) exit 3
      take(want)
      for (i = 1; i <= count; i++)
        if ((of[i] in taken) && !(package[i] in shown)) { shown[package[i]] = 1; print package[i] }
    }' "$list"
}

# The tiers of the list, for the usage line: "build | python | ...".
tiers() {
  sed -n 's/^\[\([^]:]*\).*/\1/p' "$list" | paste -s -d '|' | sed 's/|/ | /g'
}

usage() {
  echo "usage: $0 [--list] [$(tiers)]" >&2
  exit 2
}

print=""
if [ "${1:-}" = "--list" ]; then
  print=1
  shift
fi
[ "$#" -le 1 ] || usage
status=0
packages="$(packages_of "${1:-all}")" || status=$?
[ "$status" -ne 3 ] || usage
[ "$status" -eq 0 ] || exit "$status"
if [ -n "$print" ]; then
  echo "$packages"
  exit 0
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing:$missing"
# Wait for another apt run (another of these scripts, say) instead of failing.
lock="-o DPkg::Lock::Timeout=900"
$sudo apt-get $lock update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get $lock install -y -qq $missing >/dev/null
