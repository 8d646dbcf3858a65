# Windows x86-64 with Debian's MinGW-w64 (the posix-threads compilers, for
# std::thread). Dependencies Debian has no MinGW build of are looked for
# under VXPNG_MINGW_DEPS (scripts/cross/mingw-deps.sh prints it). Programs
# run under wine, tests included.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VXPNG_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes and winpthread linked in: the programs need no
# DLL beyond the system's (and libvxpng's own, beside them).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,-Bstatic,--whole-archive -lwinpthread -Wl,--no-whole-archive")
find_program(VXPNG_WINE NAMES wine64 wine PATHS /usr/lib/wine)
# Through a script that runs a program again when wine, not the program,
# failed (it lost its server).
get_filename_component(vxpng_wine_run "${CMAKE_CURRENT_LIST_DIR}/../../scripts/cross/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${vxpng_wine_run};${VXPNG_WINE}")
# pkg-config looks at the dependencies built for this target alone.
if(VXPNG_MINGW_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${VXPNG_MINGW_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
