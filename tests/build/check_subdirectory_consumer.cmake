# Builds tests/consumer/subdirectory, a project that adds slateload with
# add_subdirectory, where GoogleTest cannot be found: it must configure and
# build; on the host its program must convert the sample to the same bytes
# as ours, and with a Windows toolchain it must make slateload.exe and
# slateload.dll; and CTest must list the consumer's one test alone, none of
# slateload's.
#
#   cmake -DSOURCE=<tree> -DWORK=<folder> -DGENERATOR=<generator> -DPROGRAM=<our slateload>
#         [-DTOOLCHAIN=<mingw toolchain file>] -P check_subdirectory_consumer.cmake
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

set(toolchain)
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer/subdirectory -B ${WORK} -G ${GENERATOR} ${toolchain}
    -DSLATELOAD_SOURCE=${SOURCE} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
run(${CMAKE_COMMAND} --build ${WORK} --parallel 4)

if(TOOLCHAIN)
  foreach(file cli/slateload.exe transfer/slateload.dll)
    if(NOT EXISTS ${WORK}/slateload/${file})
      message(FATAL_ERROR "slateload as a subfolder of a Windows build made no ${file}")
    endif()
  endforeach()
else()
  run(${PROGRAM} convert --to-jis ${SOURCE}/samples/sample.sjis.txt ${WORK}/expected.jis)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/expected.jis ${WORK}/sample.jis
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the consumer's slateload converts the sample otherwise than ours")
  endif()
endif()

run(${CMAKE_CTEST_COMMAND} --test-dir ${WORK} -N)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${output}")
if(NOT tests MATCHES "^Test +#1: consumer_runs_slateload$")
  message(FATAL_ERROR "the consumer should list its own test alone, but lists: ${tests}")
endif()
message(STATUS "slateload as a subfolder: the engine and the program, no tests of ours")
file(REMOVE_RECURSE ${WORK})
