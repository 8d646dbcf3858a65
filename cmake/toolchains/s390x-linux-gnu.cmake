# Cross build for s390x Linux with Debian's s390x-linux-gnu toolchain (its C
# and C++ runtime in /usr/s390x-linux-gnu), against Debian's s390x packages of
# the other libraries unpacked into VXPNG_CROSS_SYSROOT by
# scripts/cross/sysroot.sh; tests run under qemu-user. scripts/cross-test.sh
# s390x does it all.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
