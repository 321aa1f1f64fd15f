# The Debian package of the Linux program, included by install.cmake on the
# host: `cpack -G DEB` in the build folder (or `cmake --build build --target
# package`) makes slateload_<version>-1_<arch>.deb with
#   /usr/bin/slateload                                   stripped
#   /usr/share/man/man1/slateload.1.gz
#   /usr/share/bash-completion/completions/slateload
#   /usr/share/zsh/vendor-completions/_slateload
#   /usr/share/doc/slateload/copyright                   the licence
#   /usr/share/doc/slateload/changelog.gz                CHANGELOG.md
#   /usr/share/doc/slateload/changelog.Debian.gz         the package's own entry
# and its dependencies from dpkg-shlibdeps. The files that Debian keeps
# compressed are compressed in the staging tree by debian_staging.cmake, so
# that `cmake --install` still installs the plain manual page.
set(SLATELOAD_DEB_MAINTAINER "the slateload developers <slateload@example.org>" CACHE STRING
    "The Maintainer of the Debian package")
set(SLATELOAD_DEB_REVISION 1 CACHE STRING "The Debian revision of the package")

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog)

# The package's entry in Debian's changelog format, dated at the commit.
string(TIMESTAMP SLATELOAD_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(SLATELOAD_SOURCE_DATE_EPOCH)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${SLATELOAD_SOURCE_DATE_EPOCH})
  string(TIMESTAMP SLATELOAD_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog.Debian
"slateload (${PROJECT_VERSION}-${SLATELOAD_DEB_REVISION}) unstable; urgency=medium

  * The slateload program of release ${PROJECT_VERSION}, packaged with CPack;
    the release's own changes are in changelog.gz.

 -- ${SLATELOAD_DEB_MAINTAINER}  ${SLATELOAD_DEB_DATE}
")
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME slateload)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the slateload developers")
set(CPACK_PACKAGE_CONTACT "${SLATELOAD_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SLATELOAD_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SLATELOAD_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Japanese text between Shift_JIS and 7-bit JIS")
# The extended description under the summary; CPack indents each line by
# a space and turns the empty line into Debian's " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "slateload converts text between Shift_JIS (Windows code page 932) and
7-bit JIS (JIS X 0208 framed by ISO-2022-JP escape sequences), a file into
another or files in place, on several threads with the same bytes for
every thread count. Half-width katakana are widened to their full-width
JIS forms, and every line end comes out as CR LF.

This package holds the command-line program, its manual page and its bash
and zsh completion. The Windows DLL of the project, which moves the text to
and from the Windows clipboard, is built by the same source tree.")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_staging.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
