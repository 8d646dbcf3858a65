# Sourced by the checks that work in a throwaway Debian 12 root.
#
#   debian_root NAME TARBALL [DEBOOTSTRAP OPTION...]
#
# unpacks a fresh copy of the root kept in TARBALL into $root, with this
# machine's resolv.conf. A missing TARBALL is made first, once: a minbase
# root by debootstrap (with the options given) from $mirror, built in $work,
# without the downloaded archives and lists. NAME begins its line.
debian_root() {
  name="$1"
  kept="$2"
  shift 2
  if [ ! -f "$kept" ]; then
    mkdir -p "$(dirname "$kept")"
    echo "$name: making the Debian 12 root (debootstrap minbase, once) in $kept"
    debootstrap --variant=minbase "$@" bookworm "$work/made" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -20 "$work/debootstrap.log" >&2; exit 1; }
    rm -rf "$work/made"/var/cache/apt/archives/*.deb "$work/made"/var/lib/apt/lists/*
    tar -C "$work/made" --numeric-owner -czf "$kept.part" .
    mv "$kept.part" "$kept"
    rm -rf --one-file-system "$work/made"
  fi
  mkdir "$root"
  tar -C "$root" --numeric-owner -xzf "$kept"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}
