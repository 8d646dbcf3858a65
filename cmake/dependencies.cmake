# Finding what the build needs. A missing piece stops the configure with
# one line naming the Debian package that provides it (scripts/deps.sh
# installs them all), instead of the finder's own trace. The package comes
# from the list scripts/deps.sh installs from, scripts/packages.txt, by
# what the build looks for (cmake:NAME, pkg-config:MODULE).

set(VXPNG_PACKAGE_LIST ${CMAKE_CURRENT_LIST_DIR}/../scripts/packages.txt)
if(NOT EXISTS ${VXPNG_PACKAGE_LIST})
  message(FATAL_ERROR "vxpng: the list of Debian packages ${VXPNG_PACKAGE_LIST} is missing")
endif()
# Every package line: the package, then what the build finds in it.
file(STRINGS ${VXPNG_PACKAGE_LIST} vxpng_package_lines REGEX "^[^#[ \t]")
foreach(line IN LISTS vxpng_package_lines)
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(POP_FRONT words package)
  foreach(what IN LISTS words)
    string(MAKE_C_IDENTIFIER "${what}" id)
    set_property(GLOBAL PROPERTY VXPNG_DEBIAN_${id} ${package})
  endforeach()
endforeach()

# VAR = the Debian package in which the build finds WHAT (as the list
# writes it, e.g. cmake:GTest). A WHAT the list lacks stops the configure:
# every look-up runs whether or not the piece is missing, so any configure
# checks the list has what this build looks for.
function(vxpng_debian_package var what)
  string(MAKE_C_IDENTIFIER "${what}" id)
  get_property(package GLOBAL PROPERTY VXPNG_DEBIAN_${id})
  if(NOT package)
    message(FATAL_ERROR "vxpng: ${VXPNG_PACKAGE_LIST} names no Debian package for ${what}")
  endif()
  set(${var} ${package} PARENT_SCOPE)
endfunction()

# Stops the configure: WHAT is missing, the Debian package DEBIAN provides it.
function(vxpng_missing what debian)
  message(FATAL_ERROR "vxpng: missing build dependency: ${what} (install the Debian package "
                      "${debian}; scripts/deps.sh installs all)")
endfunction()

# find_package(NAME ARGS...), stopping with NAME's Debian package (the
# list's cmake:NAME) when NAME is not found. A macro: what find_package sets
# stays in the caller.
macro(vxpng_find_package name)
  vxpng_debian_package(vxpng_debian cmake:${name})
  find_package(${name} ${ARGN} QUIET)
  if(NOT ${name}_FOUND)
    vxpng_missing(${name} ${vxpng_debian})
  endif()
endmacro()

# pkg_check_modules(PREFIX QUIET IMPORTED_TARGET MODULE), stopping with the
# module's Debian package (the list's pkg-config:MODULE) when it is not
# installed.
macro(vxpng_pkg_module prefix module what)
  vxpng_debian_package(vxpng_debian pkg-config:${module})
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    vxpng_missing("${what} (pkg-config module ${module})" ${vxpng_debian})
  endif()
endmacro()
