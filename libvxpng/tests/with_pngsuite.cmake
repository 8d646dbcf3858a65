# Runs a test program over PngSuite images read in place from
# ../shared/pngsuite beside the source tree, or one level further up; where
# there is none it prints why, which the test's SKIP_REGULAR_EXPRESSION
# takes as a skip. The program must end with the exit status STATUS (0
# unless given).
#
#   cmake -DSOURCE_DIR=DIR -DRUN=ARG|ARG|... [-DSTATUS=N] -P with_pngsuite.cmake
#
# RUN is the command line, its arguments separated by "|" (the emulator of
# a cross build first, where there is one); an argument "pngsuite/NAME"
# stands for that image.
foreach(up .. ../..)
  if(IS_DIRECTORY "${SOURCE_DIR}/${up}/shared/pngsuite")
    set(suite "${SOURCE_DIR}/${up}/shared/pngsuite")
    break()
  endif()
endforeach()
if(NOT DEFINED suite)
  message("no ../shared/pngsuite beside the source tree")
  return()
endif()
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
string(REPLACE "|" ";" run "${RUN}")
list(TRANSFORM run REPLACE "^pngsuite/" "${suite}/")
execute_process(COMMAND ${run} RESULT_VARIABLE status)
if(NOT status STREQUAL STATUS)
  list(JOIN run " " line)
  message(FATAL_ERROR "${line}: exit status ${status}, not ${STATUS}")
endif()
