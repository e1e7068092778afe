# VarnelInstall.cmake - what `cmake --install` puts where: the programs, the
# shared library with its headers, a CMake package and varnel.pc for other
# programs, manual pages, the desktop entry and the documentation. Every
# destination is relative to the install prefix, so an installed tree can be
# moved as a whole. CPack makes packages of it: cmake/VarnelPackage.cmake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  # Windows programs are handed out as one folder: the programs, varnel.dll
  # and the README side by side.
  set(VARNEL_INSTALL_BINDIR .)
  set(VARNEL_INSTALL_DOCDIR .)
else()
  set(VARNEL_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(VARNEL_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

# ------------------------------------------------------------------ programs
install(TARGETS gsltool skerrow RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR})
# Varnel.exe, the native Windows desktop program (desktop/windows/).
if(TARGET varnel_windows_program)
  install(TARGETS varnel_windows_program RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR})
endif()
if(TARGET varnel_desktop)
  install(TARGETS varnel_desktop RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR})
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/desktop/varnel.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/desktop/images/varnel.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  endif()
endif()

# ------------------------------------------------------------------ coastlines
# The coastline file the maps draw from (coastlines/): beside the programs
# on Windows, in share/varnel/ elsewhere, where the programs look for it
# relative to their own place (varnel/coastlines.h).
if(VARNEL_BUILT_COASTLINES)
  if(WIN32)
    install(FILES ${VARNEL_BUILT_COASTLINES} DESTINATION ${VARNEL_INSTALL_BINDIR})
  else()
    install(FILES ${VARNEL_BUILT_COASTLINES} DESTINATION ${CMAKE_INSTALL_DATADIR}/varnel)
  endif()
endif()

# ------------------------------------------------------------------ library
install(TARGETS varnel EXPORT VarnelTargets
  RUNTIME DESTINATION ${VARNEL_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Every public header: the library's include/varnel folder as it stands.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/library/include/varnel
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")

# find_package(Varnel 4 REQUIRED) gives the imported target Varnel::varnel.
set(VARNEL_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Varnel)
install(EXPORT VarnelTargets NAMESPACE Varnel:: FILE VarnelTargets.cmake
        DESTINATION ${VARNEL_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VarnelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/install/VarnelConfig.cmake
  INSTALL_DESTINATION ${VARNEL_CMAKE_PACKAGE_DIR}
  NO_SET_AND_CHECK_MACRO)
# A program written for one major version keeps working with its updates.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/install/VarnelConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/install/VarnelConfig.cmake
              ${PROJECT_BINARY_DIR}/install/VarnelConfigVersion.cmake
        DESTINATION ${VARNEL_CMAKE_PACKAGE_DIR})

# varnel.pc names the prefix the tree is installed under, which is known
# only when it is installed (cmake --install --prefix, or a package's /usr).
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VARNEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VARNEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(WIN32)
  # A Windows folder is unpacked anywhere: the prefix is found from the
  # file's own place.
  file(RELATIVE_PATH _varnel_pc_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" _varnel_pc_up "${_varnel_pc_up}")
  set(VARNEL_PC_PREFIX "\${pcfiledir}/${_varnel_pc_up}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/varnel.pc.in ${PROJECT_BINARY_DIR}/install/varnel.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/install/varnel.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  set(VARNEL_PC_PREFIX "@VARNEL_PC_PREFIX@")  # kept for the install step
  configure_file(${PROJECT_SOURCE_DIR}/cmake/varnel.pc.in ${PROJECT_BINARY_DIR}/install/varnel.pc.in @ONLY)
  install(CODE "
    set(VARNEL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/install/varnel.pc.in\"
                   \"${PROJECT_BINARY_DIR}/install/pc/varnel.pc\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/install/pc/varnel.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  ")
endif()

# ------------------------------------------------------------------ manual pages
# Made from each program's --help and --version by help2man, so they say
# what the programs say. Not for cross builds (the programs would have to
# run here) nor sanitizer builds (nothing is installed from those).
find_program(VARNEL_HELP2MAN help2man)
find_program(VARNEL_GZIP gzip)
set(_varnel_man_default OFF)
if(VARNEL_HELP2MAN AND VARNEL_GZIP AND NOT CMAKE_CROSSCOMPILING AND NOT VARNEL_SANITIZE)
  set(_varnel_man_default ON)
endif()
option(VARNEL_MAN_PAGES "Make the manual pages with help2man" ${_varnel_man_default})
if(VARNEL_MAN_PAGES)
  if(NOT VARNEL_HELP2MAN OR NOT VARNEL_GZIP)
    message(FATAL_ERROR "VARNEL_MAN_PAGES needs help2man and gzip (Debian: help2man, gzip)")
  endif()
  set(_varnel_pages)
  set(_varnel_man_programs gsltool skerrow)
  if(TARGET varnel_desktop)
    list(APPEND _varnel_man_programs varnel_desktop)
  endif()
  foreach(target IN LISTS _varnel_man_programs)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    set(include ${PROJECT_SOURCE_DIR}/packaging/man/${name}.h2m)
    set(page ${PROJECT_BINARY_DIR}/man/${name}.1)
    # The desktop program answers --help without a display.
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${VARNEL_HELP2MAN} --no-info --include=${include} --output=${page}
              $<TARGET_FILE:${target}>
      COMMAND ${VARNEL_GZIP} -9 -n -f ${page}
      DEPENDS ${target} ${include}
      COMMENT "Manual page ${name}(1)"
      VERBATIM)
    list(APPEND _varnel_pages ${page}.gz)
  endforeach()
  add_custom_target(varnel_man_pages ALL DEPENDS ${_varnel_pages})
  install(FILES ${_varnel_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "No manual pages (VARNEL_MAN_PAGES is OFF; help2man makes them)")
endif()

# ------------------------------------------------------------------ documentation
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VARNEL_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${VARNEL_INSTALL_DOCDIR}
        FILES_MATCHING PATTERN "*.md")
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VARNEL_INSTALL_DOCDIR})
else()
  # The licence as a Debian copyright file, and the changelog, compressed
  # as installed documentation of a system is.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${VARNEL_INSTALL_DOCDIR})
  if(VARNEL_GZIP)
    set(_varnel_changelog ${PROJECT_BINARY_DIR}/install/changelog.gz)
    add_custom_command(OUTPUT ${_varnel_changelog}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog
              ${PROJECT_BINARY_DIR}/install/changelog
      COMMAND ${VARNEL_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/install/changelog
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
      VERBATIM)
    add_custom_target(varnel_changelog ALL DEPENDS ${_varnel_changelog})
    install(FILES ${_varnel_changelog} DESTINATION ${VARNEL_INSTALL_DOCDIR})
  endif()
endif()
