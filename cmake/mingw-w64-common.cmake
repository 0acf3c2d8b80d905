# What both Windows cross-builds share, for the triple that their toolchain
# file sets in ZARNEX_MINGW_TRIPLE: Debian's mingw-w64 tools with the win32
# thread model, which keeps the DLLs free of a pthreads DLL (libgcc and
# libstdc++ are linked in statically, src/CMakeLists.txt), and libraries and
# headers from the triple's own root only.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ZARNEX_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${ZARNEX_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${ZARNEX_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${ZARNEX_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${ZARNEX_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${ZARNEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
