# Boost.Beast (header-only) as the target vidrella::beast, for the DevTools connection over WebSocket.
# On Linux these are Debian's headers, with OpenSSL for wss://. For Windows the same headers (they are
# platform-neutral) come from the folder VIDRELLA_BOOST_WINDOWS, which scripts/fetch-boost-windows.sh
# prints: the cross toolchain does not search the host's /usr/include. There is no TLS in that build.

add_library(vidrella_beast INTERFACE)
if(VIDRELLA_WINDOWS_CROSS)
  set(VIDRELLA_BOOST_WINDOWS "" CACHE PATH "Folder holding Boost's headers (boost/) for Windows")
  if(NOT EXISTS "${VIDRELLA_BOOST_WINDOWS}/boost/beast.hpp")
    message(FATAL_ERROR "No boost/beast.hpp in VIDRELLA_BOOST_WINDOWS (${VIDRELLA_BOOST_WINDOWS}); "
                        "scripts/fetch-boost-windows.sh prints the folder to give")
  endif()
  target_include_directories(vidrella_beast SYSTEM INTERFACE "${VIDRELLA_BOOST_WINDOWS}")
  target_link_libraries(vidrella_beast INTERFACE ws2_32 mswsock Threads::Threads)
  target_compile_definitions(vidrella_beast INTERFACE _WIN32_WINNT=0x0A00)
else()
  find_path(VIDRELLA_BOOST_INCLUDE_DIR boost/beast.hpp REQUIRED)
  find_package(OpenSSL REQUIRED)
  target_include_directories(vidrella_beast SYSTEM INTERFACE "${VIDRELLA_BOOST_INCLUDE_DIR}")
  target_link_libraries(vidrella_beast INTERFACE Threads::Threads OpenSSL::SSL OpenSSL::Crypto)
  target_compile_definitions(vidrella_beast INTERFACE VIDRELLA_WEBSOCKET_TLS)
endif()
add_library(vidrella::beast ALIAS vidrella_beast)
