# Cross-building the 32-bit Windows DLL with Debian's mingw-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# The win32 thread model keeps the DLL free of a pthreads DLL; libgcc and
# libstdc++ are linked in statically (src/CMakeLists.txt), so the DLL needs
# nothing beyond the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ZARNEX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARNEX_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${ZARNEX_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${ZARNEX_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZARNEX_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${ZARNEX_MINGW_TRIPLE}-objdump)

# The x87 unit computes in 80 bits and rounds only when it stores, which moves
# the wavelength conversions off their bits; SSE2 rounds every double
# operation on its own. (The top-level CMakeLists.txt forbids fused
# multiply-adds for every platform.)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${ZARNEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
