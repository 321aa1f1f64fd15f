# Checks with objdump what slateload.dll shows the world: exactly the exports
# SlateLoad and SlateSave, undecorated, and imports from Windows system DLLs
# only, so that it runs on a plain Windows with nothing installed beside it.
# slateload.exe must import slateload.dll (the import library at work) and
# otherwise system DLLs only as well.
#
#   cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL=slateload.dll -DEXE=slateload.exe -P check_dll_interface.cmake
cmake_minimum_required(VERSION 3.16)
set(SYSTEM_DLLS KERNEL32.DLL USER32.DLL MSVCRT.DLL)

function(read_imports file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "DLL Name: *" "" name "${line}")
    string(STRIP "${name}" name)
    string(TOUPPER "${name}" name)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
  set(dump "${dump}" PARENT_SCOPE)
endfunction()

read_imports(${DLL} imports)
message(STATUS "slateload.dll imports: ${imports}")
foreach(name IN LISTS imports)
  if(NOT name IN_LIST SYSTEM_DLLS)
    message(FATAL_ERROR "slateload.dll imports ${name}, which is not a Windows system DLL")
  endif()
endforeach()
if(NOT "USER32.DLL" IN_LIST imports OR NOT "KERNEL32.DLL" IN_LIST imports)
  message(FATAL_ERROR "slateload.dll should import KERNEL32 and USER32, imports: ${imports}")
endif()

# The export names follow "[Ordinal/Name Pointer] Table", one per line, up to a blank line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "slateload.dll has no export name table")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX MATCH "Table\n(([^\n]+\n)+)" table "${table}")
set(table "${CMAKE_MATCH_1}")
# Drop the "[   n] " before each name: brackets confuse CMake lists.
string(REGEX REPLACE "[ \t]*\\[ *[0-9]+\\] " "" table "${table}")
string(STRIP "${table}" table)
string(REPLACE "\n" ";" exports "${table}")
message(STATUS "slateload.dll exports: ${exports}")
if(NOT exports STREQUAL "SlateLoad;SlateSave")
  message(FATAL_ERROR "slateload.dll should export exactly SlateLoad and SlateSave, exports: ${exports}")
endif()

read_imports(${EXE} imports)
message(STATUS "slateload.exe imports: ${imports}")
if(NOT "SLATELOAD.DLL" IN_LIST imports)
  message(FATAL_ERROR "slateload.exe does not import slateload.dll")
endif()
foreach(name IN LISTS imports)
  if(NOT name IN_LIST SYSTEM_DLLS AND NOT name STREQUAL "SLATELOAD.DLL")
    message(FATAL_ERROR "slateload.exe imports ${name}, which is neither slateload.dll nor a system DLL")
  endif()
endforeach()
