# Shared build rules: warnings, the library-per-folder and test-per-folder pattern.

function(vidrella_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
endfunction()

# Adds every direct subfolder of DIR that has a CMakeLists.txt, in name order.
function(vidrella_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# vidrella_library(NAME SOURCES ... DEPS ...): the library vidrella_NAME with alias vidrella::NAME.
# Headers are included as "NAME/header.h" from src/.
function(vidrella_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(vidrella_${name} STATIC ${ARG_SOURCES})
  add_library(vidrella::${name} ALIAS vidrella_${name})
  target_include_directories(vidrella_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(vidrella_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vidrella_warnings(vidrella_${name})
endfunction()

# vidrella_test(NAME SOURCES ... DEPS ... [TIMEOUT SECONDS] [BROWSER suite...] [GRID suite...]
#               [END_TO_END suite...]): the GoogleTest executable test_NAME, registered with CTest. Each test
# is labelled NAME (ctest -L NAME runs one folder) and with its kind, by the real parts its suite uses:
# browser (a real Chromium), grid (a real Selenium Grid), end-to-end (the real program), else unit.
# ctest -L '^unit$' runs the fast stage, -LE '^unit$' the rest.
function(vidrella_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;BROWSER;GRID;END_TO_END" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vidrella::testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  vidrella_warnings(test_${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The discovery allows for a slow start (under Wine, on a busy machine).
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST test_${name}_tests
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  vidrella_test_labels(${name} BROWSER ${ARG_BROWSER} GRID ${ARG_GRID} END_TO_END ${ARG_END_TO_END})
endfunction()

# The labels of test_NAME's tests, set when CTest has discovered them: NAME and unit, or NAME and the kind
# whose list names the test's suite (a parameterised suite also with its instance's prefix). A suite in a
# list that has no test is reported, so a renamed suite does not quietly become a unit one.
function(vidrella_test_labels name)
  set(tests test_${name}_tests)
  # CTest adds each LABELS given to those a test has: each test's kind is settled first, then set once.
  set(script "foreach(test IN LISTS ${tests})\n  set(kind unit)\n")
  cmake_parse_arguments(ARG "" "" "BROWSER;GRID;END_TO_END" ${ARGN})
  set(checks "")
  foreach(kind IN ITEMS browser grid end-to-end)
    string(TOUPPER "${kind}" keyword)
    string(REPLACE "-" "_" keyword "${keyword}")
    foreach(suite IN LISTS ARG_${keyword})
      string(APPEND script "  if(test MATCHES \"^([^/.]+/)?${suite}\\\\.\")\n"
                           "    set(kind ${kind})\n"
                           "  endif()\n")
      string(APPEND checks "if(NOT \"\${${tests}}\" MATCHES \"(^|;)([^/.;]+/)?${suite}\\\\.\")\n"
                           "  message(WARNING \"test_${name}: no test of suite ${suite}, named as ${kind}\")\n"
                           "endif()\n")
    endforeach()
  endforeach()
  string(APPEND script "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${name};\${kind}\")\n"
                       "endforeach()\n${checks}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/test_${name}_labels.cmake")
  file(CONFIGURE OUTPUT "${file}" CONTENT "${script}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# Drops from the list in VAR the variants written for another operating system: a source named
# *_windows.cpp (or *_windows_test.cpp) is built on Windows only, *_posix.cpp (*_posix_test.cpp)
# everywhere else.
function(vidrella_this_os_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  set(${var} "${${var}}" PARENT_SCOPE)
endfunction()

# vidrella_embed_files(VAR FOLDER HEADER NAMESPACE FUNCTION): a generated source, named in VAR, carrying
# every file of FOLDER as bytes, found by file name through NAMESPACE::FUNCTION declared in HEADER.
function(vidrella_embed_files var folder header namespace function)
  file(GLOB files CONFIGURE_DEPENDS "${folder}/*")
  list(SORT files)
  string(REPLACE "/" "_" stem "${header}")
  string(REPLACE "." "_" stem "${stem}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${stem}_data.cpp")
  set(script "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${output}" "-DINPUTS=${files}" "-DHEADER=${header}"
            "-DNAMESPACE=${namespace}" "-DFUNCTION=${function}" -P "${script}"
    DEPENDS ${files} "${script}"
    COMMENT "Embedding the files of ${folder}"
    VERBATIM)
  set(${var} "${output}" PARENT_SCOPE)
endfunction()
