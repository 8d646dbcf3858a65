# Run by CPack on the staged files before it packs them: adds what only the
# Debian package has and does what Debian asks of the files.
# - the changelog (the package is native: its version has no Debian
#   revision) and the lintian overrides;
# - man pages and the changelog compressed with gzip -9n (no name, no time);
# - the static library without debug sections.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "no staged files in ${root}")
endif()
set(doc "${root}/share/doc/vxpng")
configure_file("${CPACK_VXPNG_DEBIAN_DIR}/changelog.in" "${doc}/changelog" @ONLY)
configure_file("${CPACK_VXPNG_DEBIAN_DIR}/lintian-overrides" "${root}/share/lintian/overrides/vxpng"
  COPYONLY)
file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(file IN LISTS pages ITEMS "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB archives "${root}/lib/*/*.a" "${root}/lib/*.a")
foreach(file IN LISTS archives)
  execute_process(COMMAND "${CPACK_VXPNG_STRIP}" --strip-debug "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
