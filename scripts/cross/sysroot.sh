#!/bin/sh
# Unpacks Debian's packages of the libraries vxpng needs, built for another
# architecture (ARCH: arm64, s390x), into a directory outside the source
# tree (DIR) and points their pkg-config files there. Debian's archive is
# the only source. Unpacking instead of installing them next to the host's
# (multiarch) keeps the host's packages as they are: libisal-dev cannot sit
# beside another architecture's, and the security archive may hold a host
# library (libc6, zlib1g) at a version it has not built for ARCH yet.
# The result is kept: a second run with the same package versions does nothing.
set -eu
arch="$1"
dir="$2"
packages="libspng0 libspng-dev libjsoncpp25 libjsoncpp-dev libgtest-dev zlib1g zlib1g-dev
  libpng16-16 libpng-dev libisal2 libisal-dev"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# apt must know the architecture's package lists to download from them;
# nothing of it is installed.
dpkg --print-foreign-architectures | grep -qx "$arch" || {
  echo "cross: adding the $arch architecture to apt" >&2
  $sudo dpkg --add-architecture "$arch"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
}
# Each package's candidate version, from one query (a query per package
# takes seconds each with several architectures known).
candidates() {
  apt-cache policy $(for p in $packages; do echo "$p:$arch"; done) |
    awk '/^[^ ].*:$/ { p = $1; sub(/:$/, "", p) } /^ *Candidate:/ { print p "=" $2 }'
}
versions=$(candidates | sort | tr '\n' ' ')
case "$versions" in
  *"(none)"* | "")
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
    versions=$(candidates | sort | tr '\n' ' ') ;;
esac
for p in $packages; do
  case " $versions" in
    *" $p:$arch="*) ;;
    *) echo "cross: Debian has no $p for $arch" >&2; exit 1 ;;
  esac
done
case "$versions" in *"(none)"*) echo "cross: Debian lacks some packages for $arch: $versions" >&2; exit 1 ;; esac
if [ -f "$dir/.versions" ] && [ "$(cat "$dir/.versions")" = "$versions" ]; then
  exit 0
fi
rm -rf "$dir"
mkdir -p "$dir/debs"
(cd "$dir/debs" && apt-get download -q $versions >/dev/null)
for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir"; done
# Libraries in /lib (zlib) join the rest in /usr/lib, so that one
# directory holds every library.
if [ -d "$dir/lib" ]; then
  cp -a "$dir/lib/." "$dir/usr/lib/"
  rm -rf "$dir/lib"
fi
# The .pc files name /usr; the unpacked tree is their prefix now.
for pc in "$dir"/usr/lib/*/pkgconfig/*.pc "$dir"/usr/share/pkgconfig/*.pc; do
  [ -f "$pc" ] && sed -i "s|^prefix=/usr\$|prefix=$dir/usr|" "$pc"
done
# Development links that point at /usr must point into the tree.
find "$dir/usr/lib" -type l | while read -r link; do
  target=$(readlink "$link")
  case "$target" in
    /usr/*) ln -sf "$dir$target" "$link" ;;
    /*) ln -sf "$dir/usr$target" "$link" ;;
  esac
done
rm -rf "$dir/debs"
echo "$versions" > "$dir/.versions"
