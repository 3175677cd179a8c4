# Install rules: cmake --install, the Debian package and the rockspec all lay out
#   bin/tonwerk
#   lib/tonwerk/libtonwerk_platform.so
#   lib/tonwerk/1.3/merrow_Tonwerk.so, lib/tonwerk/1.4/merrow_Tonwerk.so
#   share/lua/5.1/tonwerk.lua             (require "tonwerk")
#   share/tonwerk/examples/               (the example Assets tree and horn.lua)
#   share/tonwerk/tonwerk.xsd             (the schema of configurations, for XML editors)
#   share/doc/tonwerk/                    (README and docs/, the copyright and the changelog)
#   share/man/man1/tonwerk.1              (written from the tool's help)
#   share/bash-completion/completions/tonwerk
# Every binary finds the platform library through a run path relative to itself, so the tree
# works wherever it is put.
set(TONWERK_INSTALL_LIBDIR "lib/tonwerk" CACHE STRING
    "Folder of the platform library and of one module folder per release, relative to the prefix")
set(TONWERK_INSTALL_LUADIR "share/lua/5.1" CACHE STRING
    "Folder of the pure-Lua module tonwerk.lua, relative to the prefix")
# LuaRocks moves lib/ of a rock to lib/lua/5.1/ of its tree after the install, so the tool
# there needs another run path than the layout it is installed in.
set(TONWERK_TOOL_LIBDIR "${TONWERK_INSTALL_LIBDIR}" CACHE STRING
    "Where the installed tool finds the platform library, relative to the prefix")

# The pure-Lua module, configured with the way from its folder to the modules.
add_subdirectory(lua)

foreach(module merrow_Tonwerk13:1.3 merrow_Tonwerk14:1.4)
  string(REPLACE ":" ";" module ${module})
  list(GET module 0 target)
  list(GET module 1 release)
  install(TARGETS ${target} LIBRARY DESTINATION ${TONWERK_INSTALL_LIBDIR}/${release})
endforeach()
# On Windows the layer is linked into each module and the tool.
if(NOT WIN32)
  install(TARGETS tonwerk_platform LIBRARY DESTINATION ${TONWERK_INSTALL_LIBDIR})
endif()

file(RELATIVE_PATH tool_to_libdir /prefix/bin /prefix/${TONWERK_TOOL_LIBDIR})
set_target_properties(tonwerk PROPERTIES INSTALL_RPATH "$ORIGIN/${tool_to_libdir}")
install(TARGETS tonwerk RUNTIME DESTINATION bin)

install(FILES ${TONWERK_LUA_MODULE} DESTINATION ${TONWERK_INSTALL_LUADIR})

install(DIRECTORY ${PROJECT_BINARY_DIR}/examples/Assets DESTINATION share/tonwerk/examples
        PATTERN .gitkeep EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/examples/horn.lua DESTINATION share/tonwerk/examples)
install(FILES ${PROJECT_SOURCE_DIR}/tools/tonwerk/tonwerk.xsd DESTINATION share/tonwerk)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/tonwerk)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/tonwerk
        FILES_MATCHING PATTERN *.md PATTERN *.svg PATTERN diagrams EXCLUDE)

# The tool's conventions: its manual page (made by the build from the help) and its completion.
if(TARGET tonwerk_man_page)
  install(FILES ${PROJECT_BINARY_DIR}/tools/tonwerk.1 DESTINATION share/man/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/tonwerk/completion/tonwerk.bash DESTINATION share/bash-completion/completions
        RENAME tonwerk)
# What a Debian package must carry in its documents, and every other tree carries too. The
# changelog says the version of project(), compressed as Debian keeps it.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION share/doc/tonwerk)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
file(ARCHIVE_CREATE OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz PATHS ${PROJECT_BINARY_DIR}/debian/changelog
     FORMAT raw COMPRESSION GZip)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION share/doc/tonwerk)
