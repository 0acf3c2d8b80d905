# Cross-building the 32-bit Windows DLLs with Debian's mingw-w64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZARNEX_MINGW_TRIPLE i686-w64-mingw32)

# The x87 unit computes in 80 bits and rounds only when it stores, which moves
# the wavelength conversions off their bits; SSE2 rounds every double
# operation on its own. (The top-level CMakeLists.txt forbids fused
# multiply-adds for every platform.)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
