# The common part of the Windows toolchain files: mingw-w64 with the posix thread model (for
# std::thread) and the dependencies that scripts/build-windows.sh cross-built. The project
# links every runtime statically (CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TONWERK_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TONWERK_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TONWERK_WINDOWS_TRIPLE}-windres)
set(CMAKE_AR ${TONWERK_WINDOWS_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TONWERK_WINDOWS_TRIPLE}-ranlib CACHE FILEPATH "")

# The prefix of the cross-built dependencies, which scripts/build-windows.sh puts in the
# environment; a later configure without it keeps the one it had.
if(NOT "$ENV{TONWERK_WINDOWS_DEPS}" STREQUAL "")
  set(TONWERK_WINDOWS_DEPS "$ENV{TONWERK_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built Windows dependencies" FORCE)
endif()
if(NOT TONWERK_WINDOWS_DEPS)
  message(FATAL_ERROR "TONWERK_WINDOWS_DEPS names no prefix: scripts/build-windows.sh builds the dependencies and sets it")
endif()
# try_compile projects see the same toolchain.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TONWERK_WINDOWS_DEPS TONWERK_WINDOWS_TRIPLE)

set(CMAKE_FIND_ROOT_PATH /usr/${TONWERK_WINDOWS_TRIPLE} ${TONWERK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the dependencies' own files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${TONWERK_WINDOWS_DEPS}/lib/pkgconfig:${TONWERK_WINDOWS_DEPS}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_STRIP ${TONWERK_WINDOWS_TRIPLE}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${TONWERK_WINDOWS_TRIPLE}-objdump CACHE FILEPATH "")

# Programs built here run under Wine (cmake/Dependencies.cmake gives them a prefix of their own).
find_program(TONWERK_WINE NAMES wine)
if(TONWERK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TONWERK_WINE})
endif()
