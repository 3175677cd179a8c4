# Every dependency comes from Debian's packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()
if(TONWERK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Modules use the Lua core of the process that loads them, so they see the headers only.
add_library(lua_headers INTERFACE)
target_include_directories(lua_headers INTERFACE ${LUA51_INCLUDE_DIRS})
# Programs of our own (the host tool, tests) bring the core.
add_library(lua_core INTERFACE)
target_link_libraries(lua_core INTERFACE PkgConfig::LUA51)

# The tests load the modules into the stock interpreters.
if(BUILD_TESTING)
  find_program(LUA51_INTERPRETER NAMES lua5.1 REQUIRED)
  find_program(LUAJIT_INTERPRETER NAMES luajit REQUIRED)
endif()

# tonwerk_add_module(target exports.cpp LIBRARY lib)
# A Lua C module named merrow_Tonwerk.so in this folder of the build, exporting only what
# exports.cpp marks visible; it finds the platform layer through its run path, in the build
# and installed (lib/tonwerk/<release>/ beside lib/tonwerk/libtonwerk_platform.so).
function(tonwerk_add_module target exports)
  cmake_parse_arguments(M "" "LIBRARY" "" ${ARGN})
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
