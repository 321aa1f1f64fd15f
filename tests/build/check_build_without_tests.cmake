# The plain build a user makes first: a copy of the source tree in another
# folder, configured with the tests off on a machine where GoogleTest cannot
# be found, and built. It must build the slateload program, which runs, and
# with mingw-w64 both Windows builds, installed and zipped; and those must be
# the same bytes as the first build's (every installed file, the DLL, the
# program, the import libraries, the export list, the package config, the
# header, the documents, and the zip): the time stamp in the PE header, build
# paths in the code, dlltool's temporary names and the dates in the zip would
# each make them differ.
#
#   cmake -DSOURCE=<tree> -DWORK=<folder> -DGENERATOR=<generator> -DFIRST=<first build>
#         -DARCHS=<win32;win64 or fewer> -DVERSION=<version> -DSOURCE_DATE_EPOCH=<seconds>
#         -P check_build_without_tests.cmake
cmake_minimum_required(VERSION 3.21)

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

set(second ${WORK}/build)
# The copy has no git history to date the zip by: it is given the first build's date.
run(${CMAKE_COMMAND} -S ${copy} -B ${second} -G ${GENERATOR} -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    -DSLATELOAD_SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH})
run(${CMAKE_COMMAND} --build ${second} --parallel 4)

execute_process(COMMAND ${second}/cli/slateload --version OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "slateload ${VERSION}\n")
  message(FATAL_ERROR "the program built without tests gives '${output}' (status ${status}) for --version")
endif()
if(EXISTS ${second}/tests)
  message(FATAL_ERROR "BUILD_TESTING=OFF left the tests on: the build configured tests/")
endif()

foreach(arch IN LISTS ARCHS)
  set(package ../package/slateload-${VERSION}-${arch}.zip)
  foreach(file bin/slateload.dll bin/slateload.exe ${package})
    if(NOT EXISTS ${second}/${arch}/install/${file})
      message(FATAL_ERROR "the build without tests made no ${arch}/install/${file}")
    endif()
  endforeach()
  file(GLOB_RECURSE first_files RELATIVE ${FIRST}/${arch}/install ${FIRST}/${arch}/install/*)
  file(GLOB_RECURSE second_files RELATIVE ${second}/${arch}/install ${second}/${arch}/install/*)
  list(SORT first_files)
  list(SORT second_files)
  if(NOT first_files STREQUAL second_files)
    message(FATAL_ERROR "The two ${arch} builds install different files:\n${first_files}\n${second_files}")
  endif()
  set(differing)
  foreach(file IN LISTS first_files ITEMS ${package})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIRST}/${arch}/install/${file}
                            ${second}/${arch}/install/${file}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      list(APPEND differing ${file})
    endif()
  endforeach()
  if(differing)
    message(FATAL_ERROR "These differ between the two ${arch} builds: ${differing}")
  endif()
  list(LENGTH first_files count)
  message(STATUS "${arch}: ${count} installed files and its zip, the same bytes in both builds")
endforeach()
file(REMOVE_RECURSE ${WORK})
