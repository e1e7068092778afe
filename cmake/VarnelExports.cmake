# The library's exports are named once, in library/exports.list (the form of
# a GNU ld dynamic list). Everything else that names them is made from it
# when the build is configured:
#
#   varnel_version_script(<target> <list>)
#     a GNU ld version script that keeps every other symbol local (ELF);
#   varnel_windows_exports(<target> <list> [UNDERSCORE_PLAIN])
#     a module-definition (.def) file (cmake/VarnelWindows.cmake).

# The names of an export list, in its order.
function(varnel_export_names list out)
  file(STRINGS ${list} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[{};\t ]" "" name "${line}")
    if(NOT name STREQUAL "")
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(varnel_version_script target list)
  varnel_export_names(${list} names)
  set(script "/* Made from ${list} when the build was configured. Only the exported\n")
  string(APPEND script "   functions leave the library; template code that the compiler emits\n")
  string(APPEND script "   with default visibility stays inside. */\n{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${out} CONTENT "${script}" @ONLY)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${out}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${out})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
endfunction()
