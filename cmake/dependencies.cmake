# Finding what the build needs. A missing piece stops the configure with
# one line naming the Debian package that provides it (scripts/deps.sh
# installs them all), instead of the finder's own trace.

# Stops the configure: WHAT is missing, DEBIAN provides it.
function(vxpng_missing what debian)
  message(FATAL_ERROR "vxpng: missing build dependency: ${what} (install the Debian package "
                      "${debian}; scripts/deps.sh installs all)")
endfunction()

# find_package(NAME ARGS...), stopping with the Debian package DEBIAN when
# NAME is not found. A macro: what find_package sets stays in the caller.
macro(vxpng_find_package name debian)
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    vxpng_missing(${name} ${debian})
  endif()
endmacro()

# pkg_check_modules(PREFIX QUIET IMPORTED_TARGET MODULE), stopping with the
# Debian package DEBIAN when the module is not installed.
macro(vxpng_pkg_module prefix module what debian)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    vxpng_missing("${what} (pkg-config module ${module})" ${debian})
  endif()
endmacro()
