# Dependencies of the Windows cross build (see cmake/mingw-w64-x86_64.cmake). Debian ships no MinGW
# builds of Qt, libcurl or iconv:
# - Qt is Debian's own qt6-base source built for Windows by scripts/build-qt-windows.sh into a cache
#   folder, given here as VIDRELLA_QT_WINDOWS; without it the program and its window are left out and
#   only the libraries below them are built;
# - HTTP goes through WinHTTP, text conversion through the code page functions of Windows;
# - nlohmann-json is header-only: its headers are copied from the host package into the build folder
#   (the host's /usr/include must not reach the cross compiler);
# - GoogleTest is built from Debian's sources with the cross compiler.

enable_language(RC)  # the executable's version information and manifest

set(vidrella_host_headers "${CMAKE_BINARY_DIR}/host-headers")
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is missing (/usr/include/nlohmann)")
endif()
file(COPY /usr/include/nlohmann DESTINATION "${vidrella_host_headers}")
add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${vidrella_host_headers}")

set(VIDRELLA_QT_WINDOWS "" CACHE PATH "Qt 6 built for Windows (scripts/build-qt-windows.sh prints it)")
if(VIDRELLA_QT_WINDOWS)
  if(NOT EXISTS "${VIDRELLA_QT_WINDOWS}/.complete")
    message(FATAL_ERROR "VIDRELLA_QT_WINDOWS (${VIDRELLA_QT_WINDOWS}) is not a finished Qt build")
  endif()
  # Qt's packages are searched below the Qt folder; its tools (moc, uic, rcc) are the host's.
  list(APPEND CMAKE_FIND_ROOT_PATH "${VIDRELLA_QT_WINDOWS}")
  set(QT_HOST_PATH /usr CACHE PATH "")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PATHS "${VIDRELLA_QT_WINDOWS}/lib/cmake" NO_DEFAULT_PATH)
  set(VIDRELLA_BUILD_GUI ON)
else()
  set(VIDRELLA_BUILD_GUI OFF)
endif()

if(VIDRELLA_BUILD_TESTS)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "googletest is missing (/usr/src/googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
