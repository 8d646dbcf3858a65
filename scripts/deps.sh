#!/bin/sh
# Installs the Debian packages needed to build and test vxpng, when missing.
set -eu
packages="build-essential cmake pkg-config libspng-dev libjsoncpp-dev libgtest-dev zlib1g-dev libpng-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing:$missing"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
