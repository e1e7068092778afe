# Windows exports: a module-definition (.def) file made from the ELF export
# list of a binary, so that both platforms export the same names from one
# list. With a .def file the linker exports exactly what it names, even from
# a program that carries the whole library.
#
#   varnel_windows_exports(<target> <list> [UNDERSCORE_PLAIN])
#
# UNDERSCORE_PLAIN exports every plain C name with one leading underscore
# (_GSL_Merge), as the desktop program's callers look them up; the names
# with parameter types (_Z...) are exported as they are.
include(${CMAKE_CURRENT_LIST_DIR}/VarnelExports.cmake)

function(varnel_windows_exports target list)
  cmake_parse_arguments(arg "UNDERSCORE_PLAIN" "" "" ${ARGN})
  varnel_export_names(${list} names)
  set(def "EXPORTS\n")
  foreach(name IN LISTS names)
    if(arg_UNDERSCORE_PLAIN AND NOT name MATCHES "^_Z")
      string(APPEND def "  _${name} = ${name}\n")
    else()
      string(APPEND def "  ${name}\n")
    endif()
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(CONFIGURE OUTPUT ${out} CONTENT "${def}" @ONLY)
  target_sources(${target} PRIVATE ${out})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # CMake hands a program's .def file to the linker only then.
    set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
endfunction()
