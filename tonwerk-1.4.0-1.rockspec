-- luarocks make --tree DIR builds Tonwerk from this folder with CMake and installs it into DIR:
-- the modules under lib/lua/5.1/tonwerk/<release>/, tonwerk.lua under share/lua/5.1/ and the
-- host tool under bin/. The version is the one of project() in CMakeLists.txt.
rockspec_format = "3.0"
package = "tonwerk"
version = "1.4.0-1"
source = {
  url = "git+file://.",
}
description = {
  summary = "Sound plug-in for the Lua vehicle scripts of a simulator",
  detailed = [[
Two releases (1.3 and 1.4) of the Lua C module merrow_Tonwerk, which plays configured sounds
(WAV and Ogg Vorbis) for vehicle scripts, and the module tonwerk that finds them:
local tw = require "tonwerk" gives the six functions of release 1.3,
require("tonwerk").release "1.4" those of release 1.4.]],
  license = "Proprietary",
}
dependencies = {
  "lua >= 5.1, < 5.2",
}
external_dependencies = {
  PUGIXML = { header = "pugixml.hpp" },
  VORBISFILE = { header = "vorbis/vorbisfile.h" },
  SNAPPY = { header = "snappy.h" },
  SDL2 = { header = "SDL2/SDL.h" },
}
build = {
  type = "cmake",
  variables = {
    CMAKE_INSTALL_PREFIX = "$(PREFIX)",
    CMAKE_BUILD_TYPE = "Release",
    BUILD_TESTING = "OFF",
    TONWERK_BUILD_BENCHMARKS = "OFF",
    -- LuaRocks moves lua/ of the rock to share/lua/5.1/ and lib/ to lib/lua/5.1/ of the tree.
    TONWERK_INSTALL_LUADIR = "lua",
    TONWERK_INSTALL_LIBDIR = "lib/tonwerk",
    TONWERK_TOOL_LIBDIR = "lib/lua/5.1/tonwerk",
  },
}
