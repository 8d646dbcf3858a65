#!/bin/sh
# The README's first command in a pristine Debian 12 root, as a newcomer
# runs it: a minbase root made by debootstrap (nothing else installed, no
# sudo, no Python), a copy of the source tree in /root/vxpng, then
# `./scripts/run-sample.sh` there as root:
# - it succeeds and ends with its closing line;
# - it prints something at least every 10 s (the longest silence is shown,
#   for test.sh too);
# - it installs the tier "build" only: none of the packages that the other
#   tiers add is installed;
# and the figures: packages installed, MB downloaded, growth of /usr,
# minutes. With --all, `./scripts/test.sh` follows in the same root (the
# tiers the tests need, every build and test), with its own figures, then
# the README's install blocks as written (from source into ~/.local, pip
# into ~/venv, the Debian package as root), each program of each install
# asked its --version and `import vxpng` run from ~ beside the clone; that
# takes several minutes more, so CI runs the first part alone.
# The root is made once and kept as a tarball in ~/.cache/vxpng (or
# $VXPNG_CACHE_DIR); each run unpacks a fresh copy. Needs root, debootstrap
# and the network; without root or debootstrap it says so and exits 77.
#
#   tests/fresh_root_check.sh [--all] [SOURCE]
set -eu
all=""
if [ "${1:-}" = "--all" ]; then
  all=1
  shift
fi
source="$(realpath "${1:-$(dirname "$0")/..}")"
skip() { echo "fresh root check skipped: $*" >&2; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null 2>&1 || skip "needs debootstrap (scripts/deps.sh package)"
mirror=http://deb.debian.org/debian
cache="${VXPNG_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vxpng}"
tarball="$cache/bookworm-minbase.tar.gz"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-fresh.XXXXXX")"
root="$work/root"
cleanup() {
  for m in dev/pts dev/shm sys proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then umount "$root/$m"; fi
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() { echo "fresh root check: $*" >&2; exit 1; }

. "$(dirname "$0")/install/debian_root.sh"
debian_root "fresh root check" "$tarball"
# What an installed system has and debootstrap leaves out: localhost by name.
printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount -t tmpfs shm "$root/dev/shm"
mkdir -p "$root/dev/pts"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
# The source as a clone holds it: tracked and new files, no build trees.
mkdir "$root/root/vxpng"
git -C "$source" ls-files -z --cached --others --exclude-standard |
  (cd "$source" && tar --null -T - -cf -) | tar -C "$root/root/vxpng" -xf -

in_root() {
  chroot "$root" env -i HOME=/root TERM=dumb PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c "cd /root/vxpng && $1"
}
packages() { chroot "$root" dpkg-query -W -f '${Package}\n' | sort; }
usr_mb() { du -sm "$root/usr" | cut -f1; }
downloaded_mb() {
  find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -printf '%s\n' |
    awk '{ s += $1 } END { printf "%.0f", s / 1e6 }'
}

# Runs $1 in the root with its output shown a line at a time, then checks
# the status (and, with $2, that no silence was longer than $2 s) and
# prints the figures, with the line that ended the longest silence.
run_step() {
  packages >"$work/before"
  usr_before="$(usr_mb)"
  rm -f "$root"/var/cache/apt/archives/*.deb
  start="$(date +%s)"
  status=0
  { in_root "$1" 2>&1 || echo "$?" >"$work/status"; } | {
    last="$start"
    longest=0
    while IFS= read -r line; do
      now="$(date +%s)"
      if [ $((now - last)) -gt "$longest" ]; then
        longest=$((now - last))
        printf '%s\n' "$line" >"$work/after-silence"
      fi
      last="$now"
      printf '%s\n' "$line" | tee -a "$work/log"
    done
    echo "$longest" >"$work/longest"
  }
  [ ! -f "$work/status" ] || status="$(cat "$work/status")"
  took=$(($(date +%s) - start))
  [ "$status" -eq 0 ] || fail "$1: status $status"
  longest="$(cat "$work/longest")"
  packages >"$work/after"
  installed="$(comm -13 "$work/before" "$work/after" | grep -c .)" || true
  echo "fresh root check: $1: $installed packages installed, $(downloaded_mb) MB downloaded," \
    "/usr grew by $(($(usr_mb) - usr_before)) MB, $((took / 60)) min $((took % 60)) s," \
    "longest silence $longest s (before: $(cut -c1-100 "$work/after-silence" 2>/dev/null))"
  [ -z "${2:-}" ] || [ "$longest" -le "$2" ] || fail "$1: $longest s without output"
}

run_step ./scripts/run-sample.sh 10
tail -1 "$work/log" | grep -q '^Wrote samples/sample.json (the document above) and samples/sample.raw' ||
  fail "run-sample.sh did not end with its closing line"
# Only the tier "build": nothing that the other tiers add.
"$source/scripts/deps.sh" --list build | sort >"$work/build"
for tier in python test browser lint; do
  "$source/scripts/deps.sh" --list "$tier"
done | sort -u | comm -23 - "$work/build" >"$work/others"
extra="$(comm -12 "$work/others" "$work/after" | paste -s -d ' ')"
[ -z "$extra" ] || fail "run-sample.sh installed packages of other tiers: $extra"

if [ -n "$all" ]; then
  : >"$work/log"
  run_step ./scripts/test.sh
  # Then the README's install blocks as written, by root in ~/vxpng (the
  # Debian package's line without sudo, as the README says for root), each
  # followed by a look at what it installed; `import vxpng` runs from ~,
  # where the clone is ~/vxpng.
  block() { "$source/tests/install/readme_block.sh" "$source/README.md" "$1"; }
  {
    echo 'set -eux'
    echo '# apt-get asks before installing more than it was named: the answer a person gives.'
    echo 'echo "APT::Get::Assume-Yes \"true\";" >/etc/apt/apt.conf.d/90assume-yes'
    echo 'version="$(build/src/vxpng /dev/null | sed -n "s/^Vexlor png version: //p")"'
    block "From source"
    echo 'for p in vxpng-annotate vxpng-scan vxpng-view; do [ "$(~/.local/bin/$p --version)" = "$p $version" ]; done'
    echo '(cd ~ && python3 -c "import vxpng, site; assert vxpng.__file__.startswith(site.getusersitepackages()), vxpng.__file__")'
    echo 'rm -rf ~/.local'
    block "With pip, into a venv"
    echo 'for p in vxpng-annotate vxpng-scan vxpng-view; do [ "$(~/venv/bin/$p --version)" = "$p $version" ]; done'
    echo 'rm -rf ~/venv'
    block "As a Debian package" | sed 's/^sudo //'
    echo 'for p in vxpng-annotate vxpng-scan vxpng-view; do [ "$(/usr/bin/$p --version)" = "$p $version" ]; done'
    echo '(cd ~ && python3 -c "import vxpng; assert vxpng.__file__.startswith(\"/usr/lib/python3/\"), vxpng.__file__")'
    echo 'apt-get remove --purge -y -qq vxpng'
  } >"$root/root/readme-blocks.sh"
  : >"$work/log"
  run_step "sh /root/readme-blocks.sh"
fi
echo "fresh root check passed"
