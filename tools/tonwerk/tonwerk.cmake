# The host tool: a Lua host with both releases linked in, standing in for the simulator.
# Each subcommand is a file of its own (run.cpp, play.cpp, ...), listed in main.cpp.
#
# The program must be build/tools/tonwerk, which is where a CMakeLists.txt in this folder
# would put its own build folder; so this file is included from elsewhere (examples/).
file(GLOB tonwerk_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/tonwerk/*.cpp)
add_executable(tonwerk ${tonwerk_sources})
target_link_libraries(tonwerk PRIVATE tonwerk13 tonwerk14 lua_core tonwerk_platform Threads::Threads)
set_target_properties(tonwerk PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools
  INSTALL_RPATH "$ORIGIN/../platform")
