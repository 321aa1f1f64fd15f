# Configures the project with one piece of the Windows side missing at a time
# (a mingw compiler of either architecture, wine, the 64-bit Wine loader)
# and SLATELOAD_REQUIRE_WINDOWS on: each configure must fail and name what is
# missing, so that CI cannot pass without testing both DLLs. A tool is made
# missing by pointing its cache entry at a file that does not exist.
#
#   cmake -DSOURCE=<tree> -DWORK=<folder> -DGENERATOR=<generator> -P check_windows_required.cmake
cmake_minimum_required(VERSION 3.16)
set(cases
  "SLATELOAD_MINGW_CXX_win32|i686-w64-mingw32 toolchain"
  "SLATELOAD_MINGW_CXX_win64|x86_64-w64-mingw32 toolchain"
  "SLATELOAD_WINE|No wine"
  "SLATELOAD_WINE_LOADER_win64|No Wine loader for win64")
set(failures)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 variable)
  list(GET case 1 message)
  set(build ${WORK}/${variable})
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR}
            -DSLATELOAD_REQUIRE_WINDOWS=ON -D${variable}=${WORK}/missing/tool
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    list(APPEND failures "without ${variable} the configure succeeded")
  elseif(NOT output MATCHES "SLATELOAD_REQUIRE_WINDOWS: [^\n]*${message}")
    list(APPEND failures "without ${variable} the configure failed, but not naming '${message}':\n${output}")
  else()
    message(STATUS "without ${variable}: the configure fails")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
