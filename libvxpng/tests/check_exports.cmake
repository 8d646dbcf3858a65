# Checks that the shared library LIBRARY exports exactly the functions the
# header HEADER marks VXPNG_API (no internal symbol leaks, none is missing)
# and that its SONAME is libvxpng.so.1. Run with cmake -P; NM and READELF
# name the tools.
file(READ "${HEADER}" header)
string(REGEX MATCHALL "VXPNG_API [^(;]*[ *]([a-z_]+)\\(" declarations "${header}")
set(expected "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *]([a-z_]+)\\($" "\\1" name "${declaration}")
  list(APPEND expected "${name}")
endforeach()
list(SORT expected)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported: ${exported}\nexpected: ${expected}")
endif()

execute_process(COMMAND "${READELF}" -d "${LIBRARY}" OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "Library soname: \\[libvxpng\\.so\\.1\\]")
  message(FATAL_ERROR "SONAME is not libvxpng.so.1:\n${dynamic}")
endif()
message(STATUS "${LIBRARY}: exports ${exported}")
