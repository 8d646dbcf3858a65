# Cross build for aarch64 Linux with Debian's aarch64-linux-gnu toolchain, against
# Debian's packages of the other libraries unpacked into VXPNG_CROSS_SYSROOT;
# scripts/cross-test.sh aarch64 does it all (cross-common.cmake has the rest).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
