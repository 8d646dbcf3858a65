# Cross build for s390x Linux with Debian's s390x-linux-gnu toolchain, against
# Debian's packages of the other libraries unpacked into VXPNG_CROSS_SYSROOT;
# scripts/cross-test.sh s390x does it all (cross-common.cmake has the rest).
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
