# CLI11 for cross builds: the library is headers only, so the build
# machine's copy (Debian's libcli11-dev) serves any target. Only its CLI/
# folder is put on the include path, through a link in the build tree, so
# no other header of the build machine is seen by the cross compiler.
set(_varnel_cli11_headers /usr/include/CLI)
if(NOT EXISTS ${_varnel_cli11_headers}/CLI.hpp)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "no CLI11 headers in ${_varnel_cli11_headers}")
  return()
endif()
set(_varnel_cli11_root ${CMAKE_BINARY_DIR}/cli11-headers)
if(NOT EXISTS ${_varnel_cli11_root}/CLI)
  file(MAKE_DIRECTORY ${_varnel_cli11_root})
  file(CREATE_LINK ${_varnel_cli11_headers} ${_varnel_cli11_root}/CLI SYMBOLIC)
endif()
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_varnel_cli11_root})
endif()
set(CLI11_FOUND TRUE)
