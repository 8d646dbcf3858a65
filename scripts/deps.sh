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
# check ("deb", on top of "python", is what scripts/deb.sh needs),
# "cross-aarch64" or "cross-s390x" for that cross build;
# "cross-windows" is what the Windows cross build and its tests need (with
# the compilers and build programs alone). The list says what each holds.
# Before installing it prints the packages, how many apt installs with what
# they need and their size, then apt's progress a line at a time. Run as
# root or by a user with sudo; without either it names the command to run
# as root and exits with status 2.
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
tier="${1:-all}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || {
    echo "deps.sh: installing Debian packages needs root and there is no sudo; as root, run: $(realpath "$0") $tier" >&2
    exit 2
  }
  sudo="sudo"
fi
# Wait for another apt run (another of these scripts, say) instead of failing.
lock="-o DPkg::Lock::Timeout=900"
# The tiers of the README's two commands and those below them install only
# what their packages need, without what those recommend (the list names
# every package the build and the tests use; tests/fresh_root_check.sh
# shows it on a pristine root). The others keep apt's default.
install="install -y"
case "$tier" in
  toolchain | build | python | test | browser) install="$install --no-install-recommends" ;;
esac
echo "deps.sh: updating apt's package lists..."
$sudo apt-get $lock update -qq
# What apt will install (the missing packages of the tier and what they
# depend on), what it downloads and what it takes on disk.
echo "deps.sh: asking apt what the tier $tier needs..."
simulation="$($sudo apt-get $lock -s $install $missing)" ||
  { echo "deps.sh: apt-get cannot install the tier $tier (above)" >&2; exit 1; }
plan="$(echo "$simulation" | sed -n 's/^Inst \([^ ]*\) .*/\1/p')"
count="$(echo "$plan" | grep -c .)" || true
download="$($sudo apt-get $lock --print-uris -qq $install $missing | awk '{ s += $3 } END { printf "%.0f", s / 1e6 }')"
disk="$(apt-cache show --no-all-versions $plan 2>/dev/null |
  awk '/^Installed-Size:/ { s += $2 } END { printf "%.0f", s / 1e3 }')"
echo "deps.sh: tier $tier: installing$missing"
echo "deps.sh: that is $count Debian packages with what they need: $download MB to download, $disk MB on disk"
# apt's progress (its status lines on descriptor 3): a line per file
# downloaded, per package unpacked and per package set up; a ticker's line
# every 2 s has the last one repeated, with the time since it came, once 5 s
# passed without a line: a long download or set-up still shows. apt's other
# messages are dropped unless they are errors.
status="$(mktemp "${TMPDIR:-/tmp}/vxpng-deps.XXXXXX")"
trap 'rm -f "$status"' EXIT
echo 0 >"$status"
# mawk (Debian's default awk) reads a pipe a block at a time unless told to
# take each line as it comes.
interactive=""
! awk -W interactive 'BEGIN { }' </dev/null >/dev/null 2>&1 || interactive="-W interactive"
{
  (while sleep 2; do echo "tick:"; done) &
  ticker=$!
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get $lock -o APT::Status-Fd=3 -qq $install $missing \
    3>&1 >/dev/null || echo "$?" >"$status"
  kill "$ticker" 2>/dev/null || true
} | awk $interactive '
  function show(line) { print "deps.sh: " line; fflush(); shown = systime() }
  BEGIN { shown = systime(); since = shown; state = "waiting for apt" }
  /^tick:/ {
    if (systime() - shown >= 5) show(sprintf("%s (%d s)", state, systime() - since))
    next
  }
  {
    n = split($0, part, ":")
    text = part[4]
    for (i = 5; i <= n; i++) text = text ":" part[i]
  }
  /^dlstatus:/ {
    state = sprintf("%3d%% downloaded: %s", part[3], text)
    if (part[2] != file) { since = systime(); show(state) }
    file = part[2]
    next
  }
  /^pmstatus:/ {
    state = sprintf("%3d%% installed: %s", part[3], text)
    if (text != last && text ~ /^(Unpacking|Installed) /) { since = systime(); show(state) }
    last = text
  }'
result="$(cat "$status")"
[ "$result" = 0 ] || { echo "deps.sh: apt-get install failed (status $result)" >&2; exit 1; }
echo "deps.sh: installed $count packages"
