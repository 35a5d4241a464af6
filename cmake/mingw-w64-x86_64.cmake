# Toolchain of the Windows cross build on Debian: MinGW-w64 (g++-mingw-w64-x86-64, the POSIX thread
# variant, which has std::thread), executables linked statically so that they run under Wine without
# the compiler's DLLs. Libraries come only from the MinGW root; the project's own cmake/windows_cross.cmake
# supplies the header-only libraries and GoogleTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VIDRELLA_WINDOWS_CROSS ON)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# CTest lists and runs the test executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
