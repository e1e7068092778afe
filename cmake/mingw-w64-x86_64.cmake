# Cross build for 64-bit Windows with MinGW-w64 (Debian's mingw-w64).
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The -posix compilers: the -win32 ones have no std::thread or std::mutex,
# which the library's operation lock needs. The C and C++ runtimes (and
# winpthread) are linked statically, so varnel.dll and the programs need
# nothing beside them but system DLLs. Tests run under Wine when it is
# installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNEL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEL_MINGW_PREFIX}-windres)
set(CMAKE_AR ${VARNEL_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VARNEL_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${VARNEL_MINGW_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${VARNEL_MINGW_PREFIX}-dlltool CACHE FILEPATH "")

# Windows libraries are looked for in MinGW's own tree and in the folders of
# VARNEL_WINDOWS_PREFIXES, such as a Qt 6 built for MinGW
# (-DVARNEL_WINDOWS_PREFIXES=/opt/qt6-mingw -DCMAKE_PREFIX_PATH=/opt/qt6-mingw).
set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_PREFIX} ${VARNEL_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Header-only packages of the build machine that serve any target.
if(NOT DEFINED CLI11_DIR)
  set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross/CLI11 CACHE PATH "CLI11 for cross builds")
endif()
if(NOT DEFINED nlohmann_json_DIR)
  set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross/nlohmann_json CACHE PATH "nlohmann/json for cross builds")
endif()

# Run Windows programs (tests, test discovery) under Wine: wine64 where
# Debian installs it for 64-bit programs, else the wine launcher.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VARNEL_WINE NAMES wine64 wine
               PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(VARNEL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VARNEL_WINE})
  endif()
endif()
