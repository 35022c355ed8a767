# 32-bit Windows with mingw-w64 (Debian g++-mingw-w64-i686-posix).
set(KAVRO_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
# See linux-i686.cmake: x87 rounding would make 32-bit output differ.
set(KAVRO_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Tests run under wine32 (Debian's wine32, i386 architecture) with a prefix of
# their own in the build tree, as for the 64-bit build (wine_runner.sh keeps
# its server up while they run).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /usr/bin/env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      ${CMAKE_CURRENT_LIST_DIR}/wine_runner.sh /usr/lib/wine/wine)
endif()
