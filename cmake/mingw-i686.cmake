set(VELLIC_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELLIC_WINE_BITS 32)
# SSE2 for every 32-bit target, as MSVC has built x86 code by default since
# 2012 and Windows 8 requires: without it the unsynchronisation scans run a
# byte at a time, three times slower than the 64-bit build. Windows keeps the
# x86 stack only 4-byte aligned, and hosts built by MSVC or Delphi call in
# with it so: each function that keeps SSE values on the stack aligns it
# itself (GCC's default with SSE on this target, stated here so that it
# stays). The plug-in's own code does no floating point, so SSE arithmetic in
# place of x87 changes no answer it gives.
set(VELLIC_MINGW_TARGET_FLAGS -msse2 -mfpmath=sse -mstackrealign)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
