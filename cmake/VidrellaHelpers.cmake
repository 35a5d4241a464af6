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

# vidrella_test(NAME SOURCES ... DEPS ... [TIMEOUT SECONDS]): the GoogleTest executable test_NAME, registered
# with CTest, each test labelled NAME (ctest -L NAME runs one folder).
function(vidrella_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} vidrella::testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  vidrella_warnings(test_${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # The discovery allows for a slow start (under Wine, on a busy machine).
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS ${name})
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
