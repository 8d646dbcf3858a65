#!/bin/sh
# s390x Linux, a big-endian host, with zlib: the fast decoder's zlib build
# is the one a target without ISA-L gets, tested here on big-endian.
exec sh "$(dirname "$0")/linux.sh" s390x s390x zlib
