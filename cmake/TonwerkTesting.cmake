include(GoogleTest)

# Sanitized modules loaded into the stock interpreters need the runtime preloaded.
set(TONWERK_INTERPRETER_PRELOAD "")
if(TONWERK_SANITIZE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libubsan.so
                  OUTPUT_VARIABLE _ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TONWERK_INTERPRETER_PRELOAD "${_asan}:${_ubsan}")
endif()

# tonwerk_add_test(NAME name SOURCES ... LIBRARIES ... [DEPENDS target ...])
# One GoogleTest program; its cases are registered with CTest one by one. Every program links
# the shared test support, which brings the build's paths and interpreters as definitions.
# DEPENDS names what the program needs built before it runs (the host tool, the example tree).
include(${PROJECT_SOURCE_DIR}/tests/wine_exclusions.cmake)

function(tonwerk_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
  if(WIN32)
    # tests/tools/tool_process.h runs the host tool on a pseudo-terminal (forkpty) and sends it
    # POSIX signals: its programs are Linux's. releases_windows_capture runs the Windows tool's
    # subcommands against the Linux ones instead.
    foreach(source ${T_SOURCES})
      file(READ ${source} text)
      string(FIND "${text}" "tests/tools/tool_process.h" found)
      if(NOT found EQUAL -1)
        return()
      endif()
    endforeach()
    foreach(entry ${TONWERK_WINE_EXCLUDED})
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 excluded)
      if(excluded STREQUAL T_NAME)
        return()
      endif()
    endforeach()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  if(WIN32)
    target_compile_options(${T_NAME} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/windows_compat.h)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} tonwerk_test_support GTest::gtest GTest::gtest_main
                        Threads::Threads)
  # Tests load the modules into the stock interpreters.
  add_dependencies(${T_NAME} merrow_Tonwerk13 merrow_Tonwerk14 ${T_DEPENDS})
  # The product keeps its optimised flags; the test code itself is compiled lightly, which
  # halves the build of an optimised tree (GoogleTest's expansions are costly to optimise).
  target_compile_options(${T_NAME} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release>:-O1;-g1>")
  # A program that runs the stock lua5.1 or luajit (RunLua) is labelled needs-stock-interpreter:
  # those interpreters cannot load a module built with ThreadSanitizer (its runtime has to start
  # with the process), so the tsan test preset leaves such programs out. Read when configuring.
  set(labels "")
  foreach(source ${T_SOURCES})
    file(READ ${source} text)
    string(FIND "${text}" "RunLua(" found)
    if(NOT found EQUAL -1)
      set(labels LABELS needs-stock-interpreter)
    endif()
  endforeach()
  if(WIN32)
    # Under Wine each start of a program costs half a second: one CTest entry per program, not
    # per case. The programs that run against both modules carry the label module-table, which
    # is what the 32-bit build runs.
    set(label_names "")
    if(labels)
      list(APPEND label_names needs-stock-interpreter)
    endif()
    if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests/releases$")
      list(APPEND label_names module-table)
    endif()
    set(excluded_cases "")
    foreach(entry ${TONWERK_WINE_EXCLUDED_CASES})
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 program)
      list(GET entry 1 pattern)
      if(program STREQUAL T_NAME)
        string(APPEND excluded_cases ":${pattern}")
      endif()
    endforeach()
    set(filter "")
    if(excluded_cases)
      string(SUBSTRING "${excluded_cases}" 1 -1 excluded_cases)
      set(filter "--gtest_filter=-${excluded_cases}")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} ${filter} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # Message boxes write their line to standard error, as on Linux, instead of waiting for a click.
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "TONWERK_AUDIO=null;TONWERK_MESSAGE_BOXES=stderr"
                         LABELS "${label_names}")
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "TONWERK_AUDIO=null" ${labels}
    DISCOVERY_TIMEOUT 60)
endfunction()

# tonwerk_add_test_folder(PREFIX prefix LIBRARIES ... [DEPENDS target ...])
# Every *_test.cpp of the calling folder becomes its own test program named prefix_<stem>;
# LIBRARIES and DEPENDS hold for each of them. A folder without a test is a mistake.
function(tonwerk_add_test_folder)
  cmake_parse_arguments(F "" "PREFIX" "LIBRARIES;DEPENDS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT test_sources)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} holds no *_test.cpp")
  endif()
  foreach(source ${test_sources})
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    tonwerk_add_test(NAME ${F_PREFIX}_${stem} SOURCES ${source} LIBRARIES ${F_LIBRARIES} DEPENDS ${F_DEPENDS})
  endforeach()
endfunction()

# tonwerk_add_test_folders(folder ...)
# Adds the named test folders of the calling folder. A named folder that is missing stops the
# configure, and so does a folder with a CMakeLists.txt that is not named: no test folder is
# left out without a word.
function(tonwerk_add_test_folders)
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(listfile ${present})
    get_filename_component(folder ${listfile} DIRECTORY)
    if(NOT folder IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} holds tests, but ${CMAKE_CURRENT_LIST_FILE} does not name it")
    endif()
  endforeach()
  foreach(folder ${ARGN})
    add_subdirectory(${folder})
  endforeach()
endfunction()
