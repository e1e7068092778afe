# Compares the export table of a Windows binary, as objdump -p prints it,
# with an export list (the ELF list of that binary: one name per line).
#   cmake -DOBJDUMP=... -DBINARY=... -DLIST=... [-DPLAIN_PREFIX=_] -P check_pe_exports.cmake
# PLAIN_PREFIX is put before every name of the list that carries no
# parameter types (_Z...).
execute_process(COMMAND ${OBJDUMP} -p ${BINARY}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${BINARY} failed")
endif()

string(REPLACE "\n" ";" lines "${dump}")
set(inTable FALSE)
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inTable TRUE)
  elseif(inTable AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(inTable)
    break()
  endif()
endforeach()

file(STRINGS ${LIST} listLines)
set(expected "")
foreach(line IN LISTS listLines)
  string(REGEX REPLACE "[{};\t ]" "" name "${line}")
  if(name STREQUAL "")
    continue()
  endif()
  if(DEFINED PLAIN_PREFIX AND NOT name MATCHES "^_Z")
    set(name "${PLAIN_PREFIX}${name}")
  endif()
  list(APPEND expected "${name}")
endforeach()

list(SORT exported)
list(SORT expected)
list(LENGTH exported count)
if(NOT exported STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "${BINARY} exports ${count} names\n"
                      "  missing: ${missing}\n  not in ${LIST}: ${extra}")
endif()
message(STATUS "${BINARY}: the ${count} exports of ${LIST}")
