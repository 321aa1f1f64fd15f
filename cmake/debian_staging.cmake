# Run by cpack between staging the installed files and packing them
# (CPACK_PRE_BUILD_SCRIPTS): compresses what Debian keeps compressed (the
# manual page and the changelogs, with gzip -9n, which records no name or
# time) and sets the permissions lintian wants.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(file MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$" OR file MATCHES "/share/doc/slateload/changelog(\\.Debian)?$")
    execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip -9n ${file} failed")
    endif()
  endif()
endforeach()
