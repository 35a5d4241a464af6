# cpp-httplib as the target vidrella::httplib, for the practice platform and the tests' local servers.
# On Linux it is Debian's compiled library, whose classes are built with TLS and compression support, so
# its headers must see the same definitions (pkg-config gives them). For Windows it is the single header
# of the same Debian source package (scripts/fetch-httplib-windows.sh puts it in VIDRELLA_HTTPLIB_WINDOWS),
# compiled into the program with Winsock and without TLS.

if(VIDRELLA_WINDOWS_CROSS)
  set(VIDRELLA_HTTPLIB_WINDOWS "" CACHE PATH "Folder holding cpp-httplib's single header for Windows")
  if(NOT VIDRELLA_HTTPLIB_WINDOWS)
    return()
  endif()
  if(NOT EXISTS "${VIDRELLA_HTTPLIB_WINDOWS}/httplib.h")
    message(FATAL_ERROR "No httplib.h in VIDRELLA_HTTPLIB_WINDOWS (${VIDRELLA_HTTPLIB_WINDOWS})")
  endif()
  add_library(vidrella_httplib INTERFACE)
  target_include_directories(vidrella_httplib SYSTEM INTERFACE "${VIDRELLA_HTTPLIB_WINDOWS}")
  target_link_libraries(vidrella_httplib INTERFACE ws2_32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
  find_package(OpenSSL REQUIRED)
  add_library(vidrella_httplib INTERFACE)
  target_link_libraries(vidrella_httplib INTERFACE PkgConfig::CPPHTTPLIB OpenSSL::SSL OpenSSL::Crypto)
endif()
add_library(vidrella::httplib ALIAS vidrella_httplib)
