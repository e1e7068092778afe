# nlohmann/json for cross builds: the library is headers only, so the build
# machine's copy (Debian's nlohmann-json3-dev) serves any target. Only its
# nlohmann/ folder is put on the include path, through a link in the build
# tree, so no other header of the build machine is seen by the cross compiler.
set(_varnel_json_headers /usr/include/nlohmann)
if(NOT EXISTS ${_varnel_json_headers}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "no nlohmann/json headers in ${_varnel_json_headers}")
  return()
endif()
set(_varnel_json_root ${CMAKE_BINARY_DIR}/json-headers)
if(NOT EXISTS ${_varnel_json_root}/nlohmann)
  file(MAKE_DIRECTORY ${_varnel_json_root})
  file(CREATE_LINK ${_varnel_json_headers} ${_varnel_json_root}/nlohmann SYMBOLIC)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_varnel_json_root})
endif()
set(nlohmann_json_FOUND TRUE)
