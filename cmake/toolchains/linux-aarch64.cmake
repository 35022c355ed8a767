# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and
# multiarch arm64 -dev packages (libsndfile1-dev:arm64, liblilv-dev:arm64);
# programs run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The compiler's own runtime lives in /usr/aarch64-linux-gnu, the multiarch
# libraries in /usr/lib/aarch64-linux-gnu; both are searched, never the
# build machine's own folders.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config answers for arm64: only the multiarch .pc files (sndfile, lilv-0
# and what they require) plus the architecture-independent ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# -L: qemu takes the loader and the C and C++ runtimes from the cross sysroot;
# the multiarch libraries (libsndfile, liblilv) are found there through the
# loader's multiarch folders under /.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64;-L;/usr/aarch64-linux-gnu)

# The Debian architecture of the packages built here.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
