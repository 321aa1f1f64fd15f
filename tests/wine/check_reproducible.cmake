# Builds the Windows side a second time, from a copy of the source tree in
# another folder, and compares it with the first build: every installed file
# (DLL, program, import libraries, export list, package config, header,
# documents) and the zip must be the same bytes. The time stamp in the PE
# header, build paths in the code, dlltool's temporary names and the dates in
# the zip would each make them differ.
#
#   cmake -DSOURCE=<tree> -DWORK=<folder> -DTOOLCHAIN=cmake/mingw-<arch>.cmake -DFIRST=<first build>
#         -DCPACK=<cpack> -DSOURCE_DATE_EPOCH=<seconds> -DPACKAGE=<zip name> -P check_reproducible.cmake
cmake_minimum_required(VERSION 3.16)

# The copy: every top-level entry but build folders and hidden ones (.git).
file(REMOVE_RECURSE ${WORK})
set(copy ${WORK}/another-source)
file(MAKE_DIRECTORY ${copy})
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build|\\.)")
    file(COPY ${SOURCE}/${entry} DESTINATION ${copy})
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
endfunction()

set(second ${WORK}/second-build)
# The copy has no git history to date the zip by: it is given the first build's date.
run(${CMAKE_COMMAND} -S ${copy} -B ${second} -DCMAKE_TOOLCHAIN_FILE=${copy}/${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release
    -DSLATELOAD_SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH})
run(${CMAKE_COMMAND} --build ${second} --parallel 4)
run(${CMAKE_COMMAND} --install ${second} --prefix ${WORK}/install)
run(${CPACK} --config ${second}/CPackConfig.cmake -B ${WORK}/package)

file(GLOB_RECURSE first_files RELATIVE ${FIRST}/install ${FIRST}/install/*)
file(GLOB_RECURSE second_files RELATIVE ${WORK}/install ${WORK}/install/*)
list(SORT first_files)
list(SORT second_files)
if(NOT first_files STREQUAL second_files)
  message(FATAL_ERROR "The two builds install different files:\n${first_files}\n${second_files}")
endif()
set(differing)
foreach(file IN LISTS first_files ITEMS ../package/${PACKAGE})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIRST}/install/${file} ${WORK}/install/${file}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND differing ${file})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "These differ between the two builds: ${differing}")
endif()
list(LENGTH first_files count)
message(STATUS "${count} installed files and ${PACKAGE}: the same bytes in both builds")
