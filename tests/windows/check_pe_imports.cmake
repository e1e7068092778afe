# Checks that a Windows binary imports only DLLs that every Windows has, so
# that it runs from an unpacked ZIP with nothing beside it: the C runtime
# and the system's own libraries. (The C++ runtime and winpthread are
# linked statically.)
#   cmake -DOBJDUMP=... -DBINARY=... -P check_pe_imports.cmake
set(system KERNEL32.dll USER32.dll GDI32.dll COMCTL32.dll SHELL32.dll OLE32.dll ADVAPI32.dll
  VERSION.dll MSVCRT.dll SHLWAPI.dll COMDLG32.dll WS2_32.dll BCRYPT.dll)
string(TOUPPER "${system}" system)

execute_process(COMMAND ${OBJDUMP} -p ${BINARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${BINARY} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
if(names STREQUAL "")
  message(FATAL_ERROR "${BINARY}: no import table found")
endif()
set(foreign "")
foreach(entry IN LISTS names)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOUPPER "${dll}" upper)
  list(FIND system "${upper}" at)
  if(at EQUAL -1)
    list(APPEND foreign "${dll}")
  else()
    message(STATUS "${dll}")
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${BINARY} needs DLLs that Windows lacks: ${foreign}")
endif()
