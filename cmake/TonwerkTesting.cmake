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
function(tonwerk_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES;DEPENDS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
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
