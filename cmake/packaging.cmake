# The Debian package, made by CPack in a build configured for the prefix
# /usr (scripts/deb.sh):  cpack -G DEB  ->  vxpng_VERSION_ARCH.deb
#
# One package holds everything `cmake --install` installs: the programs and
# their man pages, libvxpng.so.1 and libvxpng.a, vxpng.h, libvxpng.pc, the
# CMake package and the Python package (in /usr/lib/python3/dist-packages,
# built for Debian's python3). Its version is the project's.

set(VXPNG_DEB_MAINTAINER "The vxpng developers <vxpng@example.org>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME vxpng)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The vxpng developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "annotated PNG images of depth cameras")
set(CPACK_PACKAGE_DESCRIPTION
  "Reads, writes and annotates the PNG images depth cameras save with their
calibration and capture records. Holds the programs vxpng, vxpng-annotate,
vxpng-scan, vxpng-edit, vxpng-diff, vxpng-check, vxpng-view and
vxpng-camera, the C library libvxpng (shared and static, with its header, pkg-config file and
CMake package) and the Python package vxpng for python3.")
set(CPACK_DEBIAN_PACKAGE_NAME vxpng)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VXPNG_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)

# Library dependencies come from the binaries (dpkg-shlibdeps); the Python
# package needs the interpreter the extension was built for and NumPy. The
# header, libvxpng.pc and the CMake package name libspng, ISA-L and zlib,
# whose development packages are recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The shlibs file names libvxpng.so.MAJOR alone: CPack's own would warn
# about the Python extension, which is a module and has no soname.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/shlibs.in ${PROJECT_BINARY_DIR}/debian/shlibs @ONLY)
if(VXPNG_PYTHON)
  string(REPLACE "." ";" py "${VXPNG_PYTHON_VERSION}")
  list(GET py 0 py_major)
  list(GET py 1 py_minor)
  math(EXPR py_next "${py_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${VXPNG_PYTHON_VERSION}~), python3 (<< ${py_major}.${py_next}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libspng-dev, libisal-dev, zlib1g-dev, pkg-config")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
  "python3-pandas, python3-dask, python3-distributed, python3-yaml, python3-opencv, python3-open3d")

# Maintainer scripts: the Python package compiled on install and its
# compiled files removed before removal; ldconfig by trigger (the postrm
# given keeps CPack from writing one that calls it).
set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${debian_dir}/postinst ${debian_dir}/prerm ${debian_dir}/postrm ${debian_dir}/triggers
  ${PROJECT_BINARY_DIR}/debian/shlibs)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The copyright file in /usr/share/doc/vxpng, in any install; the
# changelog, the lintian overrides, compressed man pages and a static
# library without debug sections in the package only (finish_package.cmake,
# run on the staged files). The changelog's date honours SOURCE_DATE_EPOCH.
install(FILES ${debian_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
string(TIMESTAMP CPACK_VXPNG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_VXPNG_DEBIAN_DIR ${debian_dir})
set(CPACK_VXPNG_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${debian_dir}/finish_package.cmake)

include(CPack)
