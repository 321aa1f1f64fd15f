# Installs a host build into a scratch prefix and checks what lands there: the
# slateload program, which runs and tells the project's version, and the
# manual page slateload(1) with that version.
#
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -P check_host_install.cmake
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed")
endif()
file(STRINGS ${BUILD}/CMakeCache.txt version REGEX "^CMAKE_PROJECT_VERSION:")
string(REGEX REPLACE ".*=" "" version "${version}")
execute_process(COMMAND ${PREFIX}/bin/slateload --version OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "slateload ${version}\n")
  message(FATAL_ERROR "the installed slateload --version gives '${output}' (status ${status}), not 'slateload ${version}'")
endif()
file(GLOB pages ${PREFIX}/share/man/man1/slateload.1)
if(NOT pages)
  message(FATAL_ERROR "no share/man/man1/slateload.1 installed")
endif()
file(STRINGS ${pages} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"slateload ${version}\"")
  message(FATAL_ERROR "slateload.1 does not carry version ${version}: ${title}")
endif()
file(REMOVE_RECURSE ${PREFIX})
