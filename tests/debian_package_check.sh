#!/bin/sh
# The Debian package, built, checked by lintian, then installed, used,
# upgraded and removed in a throwaway Debian 12 root (never in this
# machine's own system):
# - lintian on the package: no error;
# - the README's block for the package, with `sudo` standing for a chroot
#   into the root (then again as root: without sudo, apt-get standing for
#   the root's): scripts/deb.sh builds it, apt-get installs it with what
#   it depends on; then vxpng, vxpng-scan, vxpng-camera and `import vxpng`
#   from the installed copy on the sample, a C program built with pkg-config
#   against the installed library; `apt-get remove --purge vxpng` leaves nothing of
#   it (not even Python's compiled files);
# - an older version (a copy of the tree with the version lowered to 0.9.0,
#   whose library is libvxpng.so.0) installed, then the current one over it
#   with dpkg -i: the current version, every file as packed (dpkg --verify),
#   nothing of the old one left.
# The root is made once by debootstrap (minbase, with gcc, libc headers and
# pkg-config) from deb.debian.org and kept as a tarball in
# ~/.cache/vxpng (or $VXPNG_CACHE_DIR); each run unpacks a fresh copy.
# Needs root, and the network for the archive.
#
#   tests/debian_package_check.sh [SOURCE]
set -eu
source="$(realpath "${1:-$(dirname "$0")/..}")"
"$source/scripts/deps.sh" package
[ "$(id -u)" -eq 0 ] || { echo "debian_package_check.sh: needs root (chroot)" >&2; exit 1; }
version="$(sed -n 's/^project(vxpng VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")"
[ -n "$version" ]
mirror=http://deb.debian.org/debian
cache="${VXPNG_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vxpng}"
tarball="$cache/bookworm-minbase-gcc-pkgconf.tar.gz"
work="$(mktemp -d "${TMPDIR:-/tmp}/vxpng-deb.XXXXXX")"
root="$work/root"
# /proc is unmounted before anything is deleted; the deletion stays on this
# file system whatever is still mounted.
cleanup() {
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

. "$(dirname "$0")/install/debian_root.sh"
debian_root "debian package check" "$tarball" --include=gcc,libc6-dev,pkgconf
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
echo 'APT::Get::Assume-Yes "true"; APT::Install-Recommends "true";' >"$root/etc/apt/apt.conf.d/90assume-yes"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
in_root apt-get update -qq
mkdir "$root/check"
cp "$source/samples/sample.png" "$source/libvxpng/tests/c_api_check.c" "$root/check/"

# Fails when anything of the package is left in the root.
nothing_left() {
  left="$(cd "$root" && find usr etc var/lib/dpkg/info -name '*vxpng*')"
  [ -z "$left" ] || { echo "left after removal: $left" >&2; exit 1; }
  ! in_root dpkg-query -W vxpng 2>/dev/null
}

# 1. The README's block: scripts/deb.sh builds the package, `sudo apt-get
# install ./build-deb/...` installs it in the root (whose working directory
# is /, holding a copy of build-deb's package).
block="$("$source/tests/install/readme_block.sh" "$source/README.md" "As a Debian package")"
sudo() {
  mkdir -p "$root/build-deb"
  cp "$source/build-deb/vxpng_${version}_"*.deb "$root/build-deb/"
  in_root "$@"
}
(cd "$source" && eval "$block") >"$work/block.log" 2>&1 || { tail -30 "$work/block.log" >&2; exit 1; }
deb="$(ls "$source/build-deb/vxpng_${version}_"*.deb)"
lintian --fail-on error "$deb"
[ "$(in_root dpkg-query -W -f '${Version}' vxpng)" = "$version" ]
in_root dpkg --verify vxpng
banner="$(in_root sh -c 'cd /check && vxpng sample.png' | sed -n 1p)"
case "$banner" in
  "Vexlor png version: $version."[0-9]*) ;;
  *) echo "installed vxpng printed '$banner'" >&2; exit 1 ;;
esac
in_root vxpng-scan /check/sample.png | grep -q '"status":"ok"'
in_root vxpng-check /check/sample.png | grep -q '^vxpng-check: 1 file checked, no findings'
[ -f "$root/usr/share/man/man1/vxpng-check.1.gz" ]
# The viewer's page whole, the vendored three.js included.
(cd "$source/python/vxpng/view/static" && find . -type f) | while read -r file; do
  cmp -s "$source/python/vxpng/view/static/$file" "$root/usr/lib/python3/dist-packages/vxpng/view/static/$file" ||
    { echo "not installed as in the source: $file" >&2; exit 1; }
done
# vxpng-camera needs no more than the package depends on (NumPy).
in_root vxpng-camera --to ros /check/sample.png | grep -qx 'distortion_model: plumb_bob'
in_root python3 -c "
import vxpng
assert vxpng.__file__ == '/usr/lib/python3/dist-packages/vxpng/__init__.py', vxpng.__file__
assert vxpng.imread('/check/sample.png').shape == (480, 640)
assert 'Vexlor png version: ' + vxpng.__version__ == '$banner', vxpng.__version__
"
in_root sh -c 'cc -o /check/app /check/c_api_check.c $(pkg-config --cflags --libs libvxpng) &&
  /check/app /check/sample.png' >/dev/null
in_root apt-get remove --purge -qq vxpng >/dev/null
nothing_left
# The same block as root, without sudo (a minimal Debian has none): apt-get
# on PATH stands for the one in the root.
mkdir "$work/bin"
printf '#!/bin/sh\nmkdir -p "%s/build-deb"\ncp "%s"/build-deb/vxpng_%s_*.deb "%s/build-deb/"\nexec chroot "%s" env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin apt-get "$@"\n' \
  "$root" "$source" "$version" "$root" "$root" >"$work/bin/apt-get"
chmod +x "$work/bin/apt-get"
root_block="$(echo "$block" | sed 's/^sudo //')"
(cd "$source" && PATH="$work/bin:$PATH" eval "$root_block") >"$work/block.log" 2>&1 ||
  { tail -30 "$work/block.log" >&2; exit 1; }
[ "$(in_root dpkg-query -W -f '${Version}' vxpng)" = "$version" ]
in_root vxpng-scan --version | grep -qx "vxpng-scan $version\.[0-9]*"
in_root apt-get remove --purge -qq vxpng >/dev/null
nothing_left

# 2. Upgrade with dpkg: 0.9.0 first (its Python files compiled by a run as
# well as by its postinst), then the current package over it.
old="$work/old"
mkdir "$old"
git -C "$source" ls-files -z --cached --others --exclude-standard | (cd "$source" && tar --null -T - -cf -) | tar -C "$old" -xf -
sed -i 's/^project(vxpng VERSION [0-9.]*/project(vxpng VERSION 0.9.0/' "$old/CMakeLists.txt"
# Built unoptimised: only its files and version matter here.
CMAKE_ARGS=-DCMAKE_BUILD_TYPE=None "$old/scripts/deb.sh" >/dev/null
cp "$old"/build-deb/vxpng_0.9.0_*.deb "$root/check/old.deb"
cp "$deb" "$root/check/new.deb"
in_root apt-get install -qq /check/old.deb >/dev/null
[ "$(in_root dpkg-query -W -f '${Version}' vxpng)" = 0.9.0 ]
in_root python3 -c 'import vxpng'
[ -n "$(find "$root/usr/lib" -name 'libvxpng.so.0')" ]
in_root dpkg -i /check/new.deb >/dev/null
[ "$(in_root dpkg-query -W -f '${Version}' vxpng)" = "$version" ]
in_root dpkg --verify vxpng
[ -z "$(find "$root/usr" -name 'libvxpng.so.0*')" ]
in_root vxpng-scan /check/sample.png | grep -q '"status":"ok"'
in_root python3 -c "import vxpng; assert vxpng.__version__.startswith('$version.'), vxpng.__version__"
in_root apt-get remove --purge -qq vxpng >/dev/null
nothing_left
echo "debian package check passed: $deb"
