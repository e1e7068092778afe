# VarnelPackage.cmake - the packages CPack makes of the installed tree:
#   cpack -G DEB   varnel_4.0.0.1_<arch>.deb: programs, library, headers,
#                  CMake package, varnel.pc, manual pages, desktop entry
#   cpack -G ZIP   (Windows build) varnel-4.0.0.1-win64.zip: the console
#                  programs, varnel.dll with its import library and header,
#                  the README and the licence in one folder
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR "The Varnel project")
set(CPACK_PACKAGE_CONTACT "Varnel developers <varnel@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "add-on scenery installer for CFS2 GSL archives")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
# Packages carry stripped programs; the build folder keeps the debug data.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  # Installed under /usr, with CMAKE_INSTALL_PREFIX=/usr during the install
  # step, so that varnel.pc names /usr.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The long description, under the summary line; CPack indents it as a
  # Debian description and writes an empty line as " .".
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[The flight simulator CFS2 keeps the ground objects it places in the world in
GSL archives and reads one default archive, cfs2.gsl. Add-on scenery ships
its own GSL archive whose areas must be copied into the default archive, and
taken out again to uninstall it. The default archive is never edited in
place: a crash or a damaged add-on leaves it as it was.

This package holds the desktop program varnel (Qt 6), the console remover
skerrow, gsltool (every archive operation from a terminal: list, check,
extract, add, remove, merge, split, layouts, missions) and the shared
library libvarnel with its header, a CMake package and a pkg-config file.]=])
  # Dependencies from the programs' and the library's own links.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A shlibs file and the ldconfig trigger for libvarnel.so.4.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The ldconfig trigger, as Debian asks of a package with a shared library.
  # (CPack also writes postinst and postrm scripts that call ldconfig.)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
