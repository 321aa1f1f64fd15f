# The Windows side of a host build, included by the top-level CMakeLists.txt.
# For each architecture (win32 with i686-w64-mingw32, win64 with
# x86_64-w64-mingw32) this same source tree is cross-built into
# ${PROJECT_BINARY_DIR}/<arch>/:
#   bin/      slateload.dll and slateload.exe (the Windows tests add their programs);
#   install/  the installed package (cmake --install), and package/ its zip.
# Gives SLATELOAD_WINDOWS_ARCHS, the architectures built, each as the target
# slateload_windows_<arch>, with SLATELOAD_TOOLCHAIN_<arch> (its toolchain
# file, relative to the source tree) and SLATELOAD_MINGW_{CXX,OBJDUMP,NM}_<arch>,
# and slateload_windows_missing(), which the Windows tests use too.
include(ExternalProject)

set(SLATELOAD_TRIPLET_win32 i686-w64-mingw32)
set(SLATELOAD_TRIPLET_win64 x86_64-w64-mingw32)
set(SLATELOAD_TOOLCHAIN_win32 cmake/mingw-i686.cmake)
set(SLATELOAD_TOOLCHAIN_win64 cmake/mingw-x86_64.cmake)

# Under SLATELOAD_REQUIRE_WINDOWS a missing piece fails the configure; without
# it that architecture, or the Wine tests, are left out with a note. A tool is
# missing when its file is, so that a cached path to an uninstalled tool
# counts as missing too.
function(slateload_windows_missing what)
  if(SLATELOAD_REQUIRE_WINDOWS)
    message(FATAL_ERROR "SLATELOAD_REQUIRE_WINDOWS: ${what}")
  endif()
  message(STATUS "${what}")
endfunction()

set(SLATELOAD_WINDOWS_ARCHS)
foreach(arch win32 win64)
  set(triplet ${SLATELOAD_TRIPLET_${arch}})
  find_program(SLATELOAD_MINGW_CXX_${arch} ${triplet}-g++)
  find_program(SLATELOAD_MINGW_OBJDUMP_${arch} ${triplet}-objdump)
  find_program(SLATELOAD_MINGW_NM_${arch} ${triplet}-nm)
  if(EXISTS "${SLATELOAD_MINGW_CXX_${arch}}" AND EXISTS "${SLATELOAD_MINGW_OBJDUMP_${arch}}"
     AND EXISTS "${SLATELOAD_MINGW_NM_${arch}}")
    list(APPEND SLATELOAD_WINDOWS_ARCHS ${arch})
  else()
    slateload_windows_missing("No ${triplet} toolchain (g++, objdump, nm): no ${arch} build, no ${arch} DLL or Wine tests")
  endif()
endforeach()

foreach(arch IN LISTS SLATELOAD_WINDOWS_ARCHS)
  set(dir ${PROJECT_BINARY_DIR}/${arch})
  # Its stamps live under <arch>/ too, so that deleting the folder rebuilds it all.
  ExternalProject_Add(slateload_windows_${arch}
    PREFIX ${dir}/external
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}/slateload
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/${SLATELOAD_TOOLCHAIN_${arch}}
               -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${dir}/bin
               -DSLATELOAD_SOURCE_DATE_EPOCH=${SLATELOAD_SOURCE_DATE_EPOCH}
    # DESTDIR unset: an install or cpack of the host build, which builds
    # this first, must not move the Windows tree into its own staging.
    INSTALL_COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${dir}/install
            COMMAND ${CMAKE_CPACK_COMMAND} --config <BINARY_DIR>/CPackConfig.cmake -B ${dir}/package
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${dir}/bin/slateload.dll ${dir}/bin/slateload.exe)
endforeach()
