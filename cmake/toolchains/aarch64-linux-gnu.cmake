# Cross build for aarch64 Linux with Debian's aarch64-linux-gnu toolchain (its C
# and C++ runtime in /usr/aarch64-linux-gnu), against Debian's arm64 packages of
# the other libraries unpacked into VXPNG_CROSS_SYSROOT by
# scripts/cross/sysroot.sh; tests run under qemu-user. scripts/cross-test.sh
# aarch64 does it all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
