# The Linux cross toolchain for CMAKE_SYSTEM_PROCESSOR, which the target's
# file sets: Debian's TARGET-linux-gnu compilers (their C and C++ runtime in
# /usr/TARGET-linux-gnu), the target's libraries unpacked by
# scripts/cross/sysroot.sh, and its programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(CMAKE_C_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-gcc)
set(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++)

if(NOT VXPNG_CROSS_SYSROOT)
  set(VXPNG_CROSS_SYSROOT "$ENV{VXPNG_CROSS_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${VXPNG_CROSS_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  message(FATAL_ERROR "VXPNG_CROSS_SYSROOT must name the target's unpacked libraries "
                      "(scripts/cross/sysroot.sh makes it), not '${VXPNG_CROSS_SYSROOT}'")
endif()
# Passed on to CMake's own test builds, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VXPNG_CROSS_SYSROOT)

# Libraries, headers and CMake packages from the unpacked tree and the
# cross compiler's own directory only; programs (pkg-config, the emulator)
# from the host.
set(CMAKE_FIND_ROOT_PATH "${VXPNG_CROSS_SYSROOT}" "/usr/${CMAKE_LIBRARY_ARCHITECTURE}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${VXPNG_CROSS_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# The linker finds the libraries' own dependencies (zlib under libspng)
# there, and the programs' run path (an RPATH, which unlike a RUNPATH serves
# those dependencies too) leads the emulated loader to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--disable-new-dtags -Wl,-rpath-link,${VXPNG_CROSS_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

# Programs run under qemu-user, with the C runtime from the cross
# compiler's directory and the other libraries by the build tree's RPATH.
find_program(VXPNG_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VXPNG_QEMU};-L;/usr/${CMAKE_LIBRARY_ARCHITECTURE}")
