# Cross-building the 64-bit Windows DLLs with Debian's mingw-w64:
#   cmake -S . -B build-windows-x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The same sources and module-definition files as the 32-bit build.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZARNEX_MINGW_TRIPLE x86_64-w64-mingw32)

# x86-64 computes doubles in SSE2 registers as it is, each operation rounded
# on its own; no flag is needed for the conversions to be exact to the bit.

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
