# Dependencies of the Windows cross build (see cmake/mingw-w64-x86_64.cmake). Debian ships no MinGW
# builds of libcurl, Qt or iconv, so the libraries that need them (net, desktop, app, practice's server)
# are left out by their own CMakeLists. nlohmann-json is header-only: its headers are copied from the
# host package into the build folder (the host's /usr/include must not reach the cross compiler).
# GoogleTest is built from Debian's sources with the cross compiler.

set(vidrella_host_headers "${CMAKE_BINARY_DIR}/host-headers")
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is missing (/usr/include/nlohmann)")
endif()
file(COPY /usr/include/nlohmann DESTINATION "${vidrella_host_headers}")
add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${vidrella_host_headers}")

if(VIDRELLA_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "googletest is missing (/usr/src/googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
