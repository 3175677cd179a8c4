# Every dependency comes from Debian's packages (scripts/install-deps.sh); for Windows, from
# Debian's source packages cross-built by scripts/build-windows.sh.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
if(WIN32)
  # Static libraries name nothing they need: vorbisfile and vorbisenc need libvorbis and libogg after them.
  pkg_check_modules(STATIC_VORBIS_OGG REQUIRED IMPORTED_TARGET vorbis ogg)
  foreach(library VORBISFILE VORBISENC)
    set_property(TARGET PkgConfig::${library} APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::STATIC_VORBIS_OGG)
  endforeach()
endif()
# Windows has no SDL2 sink (the device waits for a sink of its own there).
if(NOT WIN32)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
endif()
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()
if(TONWERK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  # The benchmarks' peer (OpenAL Soft); without it the programs that compare with it are left out.
  pkg_check_modules(OPENAL IMPORTED_TARGET openal)
endif()

# Modules use the Lua core of the process that loads them, so they see the headers only.
add_library(lua_headers INTERFACE)
target_include_directories(lua_headers INTERFACE ${LUA51_INCLUDE_DIRS})
# Programs of our own (the host tool, tests) bring the core.
add_library(lua_core INTERFACE)
if(WIN32)
  # By its full name: -llua51 would take lua51.dll's import library, which lies beside it.
  find_library(LUA51_STATIC_LIBRARY NAMES liblua51.a REQUIRED)
  target_link_libraries(lua_core INTERFACE ${LUA51_STATIC_LIBRARY})
  target_include_directories(lua_core INTERFACE ${LUA51_INCLUDE_DIRS})
else()
  target_link_libraries(lua_core INTERFACE PkgConfig::LUA51)
endif()
# A Windows DLL must name the DLL its Lua functions come from: the host's lua51.dll, as every
# Lua module for Windows does; it still carries no core of its own.
if(WIN32)
  find_library(LUA51_IMPORT_LIBRARY NAMES liblua51.dll.a REQUIRED)
  add_library(lua_import INTERFACE)
  target_link_libraries(lua_import INTERFACE ${LUA51_IMPORT_LIBRARY})
endif()

# Programs of the Windows build that run here (the example sounds, the tests) run under Wine,
# in a prefix of the build folder's own, without a display and without Wine's debug lines.
if(WIN32 AND CMAKE_CROSSCOMPILING AND TONWERK_WINE)
  set(TONWERK_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env --unset=DISPLAY WINEDEBUG=-all
      WINEPREFIX=${TONWERK_WINE_PREFIX} "WINEDLLOVERRIDES=mscoree,mshtml=" ${TONWERK_WINE})
endif()

# The tests load the modules into the stock interpreters. On Windows that is the stock lua.exe
# with lua51.dll, built with the dependencies; Debian's sources give no LuaJIT for Windows.
if(BUILD_TESTING)
  if(WIN32)
    find_program(LUA51_INTERPRETER NAMES lua.exe PATHS ${TONWERK_WINDOWS_DEPS}/bin NO_DEFAULT_PATH REQUIRED)
    set(LUAJIT_INTERPRETER "")
  else()
    find_program(LUA51_INTERPRETER NAMES lua5.1 REQUIRED)
    find_program(LUAJIT_INTERPRETER NAMES luajit REQUIRED)
  endif()
endif()

# tonwerk_add_module(target exports.cpp LIBRARY lib)
# A Lua C module named merrow_Tonwerk.so in this folder of the build, exporting only what
# exports.cpp marks visible; it finds the platform layer through its run path, in the build
# and installed (lib/tonwerk/<release>/ beside lib/tonwerk/libtonwerk_platform.so).
# On Windows it is merrow_Tonwerk.dll with the platform layer linked in, exporting the six names
# undecorated through platform/merrow_Tonwerk.def (32-bit names would carry a decoration).
function(tonwerk_add_module target exports)
  cmake_parse_arguments(M "" "LIBRARY" "" ${ARGN})
  if(WIN32)
    add_library(${target} MODULE ${exports} ${PROJECT_SOURCE_DIR}/platform/merrow_Tonwerk.def)
    target_link_libraries(${target} PRIVATE ${M_LIBRARY} lua_import)
    set_target_properties(${target} PROPERTIES
      OUTPUT_NAME merrow_Tonwerk
      PREFIX ""
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    return()
  endif()
  add_library(${target} MODULE ${exports})
  target_link_libraries(${target} PRIVATE ${M_LIBRARY})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME merrow_Tonwerk
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    BUILD_RPATH "$ORIGIN/../platform"
    INSTALL_RPATH "$ORIGIN/..")
  # Playback threads are detached and may still run module code when the host closes its Lua
  # state, which unloads C modules: a module stays mapped until the process ends.
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,nodelete)
endfunction()
