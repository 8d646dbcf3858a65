#!/bin/sh
# 64-bit ARM Linux, with ISA-L (which has ARM code of its own).
exec sh "$(dirname "$0")/linux.sh" aarch64 arm64 isal
