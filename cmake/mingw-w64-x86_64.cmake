# Cross-building the 64-bit Windows DLLs with Debian's mingw-w64:
#   cmake -S . -B build-windows-x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The same sources and module-definition files as the 32-bit build
# (mingw-w64-i686.cmake); the win32 thread model and the static runtimes keep
# the DLLs free of any DLL beyond the system's own here too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARNEX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARNEX_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${ZARNEX_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${ZARNEX_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZARNEX_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${ZARNEX_MINGW_TRIPLE}-objdump)

# x86-64 computes doubles in SSE2 registers as it is, each operation rounded
# on its own; no flag is needed for the conversions to be exact to the bit.

set(CMAKE_FIND_ROOT_PATH /usr/${ZARNEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
