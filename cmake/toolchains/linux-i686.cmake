# 32-bit x86 Linux on a 64-bit Debian host (g++-12-multilib). The tests run
# directly where the kernel runs 32-bit programs, under qemu-i386 elsewhere
# (KavroTestRunner.cmake checks which).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# SSE2 arithmetic instead of x87: the x87 unit's extended precision would round
# read positions and products differently, and the output must match 64-bit
# builds bit for bit.
set(_kavro_i686_flags "-m32 -msse2 -mfpmath=sse")
# The kernel's x86 headers (asm/) serve -m32 and -m64 alike. Debian's
# unversioned gcc-multilib links them to /usr/include/asm; g++-12-multilib,
# which unlike it installs beside the arm64 cross compiler, does not, so the
# build links them into a folder of its own.
if(NOT EXISTS /usr/include/asm)
  set(_kavro_asm_parent ${CMAKE_BINARY_DIR}/i686-kernel-headers)
  if(NOT EXISTS ${_kavro_asm_parent}/asm)
    file(MAKE_DIRECTORY ${_kavro_asm_parent})
    file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${_kavro_asm_parent}/asm SYMBOLIC)
  endif()
  string(APPEND _kavro_i686_flags " -isystem ${_kavro_asm_parent}")
endif()
set(CMAKE_C_FLAGS_INIT "${_kavro_i686_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_kavro_i686_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

set(KAVRO_TRY_NATIVE_RUN ON)
# -L / lets qemu find the i386 loader and libraries that multilib installed.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386;-L;/)

# Libraries must be the 32-bit ones; pkg-config and find_library would hand
# out the 64-bit builds otherwise.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig")
