# The Debian package: cpack -G DEB in the build folder writes tonwerk_<version>_<arch>.deb with
# the install rules' layout under /usr. Its version is the project's.
set(CPACK_PACKAGE_NAME tonwerk)
set(CPACK_PACKAGE_VENDOR "Tonwerk")
set(CPACK_PACKAGE_CONTACT "Tonwerk developers <tonwerk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sound plug-in for the Lua vehicle scripts of a simulator")
# One text, broken into lines as Debian shows them: several texts would be a list, and each
# line after the first would begin with ';'.
set(CPACK_PACKAGE_DESCRIPTION
    "Two releases (1.3 and 1.4) of the Lua C module merrow_Tonwerk, which plays\n\
configured sounds (WAV and Ogg Vorbis) for vehicle scripts, the pure-Lua module\n\
tonwerk that finds them for require, and the host tool tonwerk that runs, plays\n\
and checks sounds, with bash completion and a manual page.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  # Windows: a zip of the installed layout, tonwerk-<version>-win64.zip (or -win32), the
  # names by which Windows downloads tell the host's architecture.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# No homepage: the project has none to name.
# The modules use the Lua core of the process that loads them; a stock interpreter loads them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "lua5.1 | luajit")
# SDL2 is loaded when the device is first asked for, so no tool sees it among the linked
# libraries; it is declared here, and dpkg-shlibdeps adds what the binaries link.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
find_program(TONWERK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TONWERK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # What the binaries link, as Debian 12 names it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libstdc++6, libgcc-s1, liblua5.1-0, libpugixml1v5, libvorbisfile3, libsnappy1v5, libsdl2-2.0-0, libnettle8")
endif()
include(CPack)
