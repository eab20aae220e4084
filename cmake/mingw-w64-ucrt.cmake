# Cross-build for Windows (x86-64) against the Universal C Runtime, as
# Visual Studio, MSYS2's UCRT64 and WinLibs' UCRT builds link it, with
# Debian 13's MinGW-w64 compiler (g++-mingw-w64-ucrt64) from the tree that
# .ci/ucrt-root makes:
#   .ci/ucrt-root && cmake -S . -B build-ucrt -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-ucrt.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/ucrt-g++)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
