# The install rules, included by the top-level CMakeLists.txt. On the host:
# the slateload program, its manual page and its shell completion, and the
# Debian package of them (debian_package.cmake). On Windows: the program, the
# DLL's header with the VBA and C# declarations, a CMake package config for find_package(slateload CONFIG),
# and the README and licence, beside the DLL, its import libraries and its
# export list, which transfer/ installs; CPack zips that same tree.
install(TARGETS slateload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/cli/slateload.1 ${PROJECT_BINARY_DIR}/slateload.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/slateload.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where Debian's bash-completion and zsh look for them (zsh's fpath holds
  # /usr/share/zsh/vendor-completions, not site-functions under /usr).
  if(SLATELOAD_COMPLETIONS)
    install(FILES ${PROJECT_BINARY_DIR}/completion/slateload DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${PROJECT_BINARY_DIR}/completion/_slateload DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  endif()
  include(${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/include/slateload.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Ready declarations for hosts that read no C header, beside it: a VBA module
# (with the CR LF line ends the VBA editor's import wants) and a C# class.
configure_file(${PROJECT_SOURCE_DIR}/include/slateload.bas ${PROJECT_BINARY_DIR}/slateload.bas @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/slateload.bas ${PROJECT_SOURCE_DIR}/include/SlateLoad.cs
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's links lead into docs/, which comes beside it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")

include(CMakePackageConfigHelpers)
set(SLATELOAD_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/slateload)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/slateloadConfig.cmake.in
  ${PROJECT_BINARY_DIR}/slateloadConfig.cmake
  INSTALL_DESTINATION ${SLATELOAD_CONFIG_DIR}
  PATH_VARS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
# A 64-bit caller cannot use the 32-bit DLL, nor the other way round: the
# version file refuses a package whose pointer size differs from the caller's.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/slateloadConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/slateloadConfig.cmake ${PROJECT_BINARY_DIR}/slateloadConfigVersion.cmake
  DESTINATION ${SLATELOAD_CONFIG_DIR})

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SLATELOAD_PACKAGE_ARCH win64)
else()
  set(SLATELOAD_PACKAGE_ARCH win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME slateload)
set(CPACK_PACKAGE_VENDOR "the slateload developers")
set(CPACK_PACKAGE_FILE_NAME slateload-${PROJECT_VERSION}-${SLATELOAD_PACKAGE_ARCH})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
