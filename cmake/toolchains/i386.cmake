# Cross build for Debian's i386 architecture:
#     cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i386.cmake
# The compiler's defaults are kept: i686 code with x87 floating point, no
# SSE2.  To run the tests on a processor without SSE2, as Debian's i386
# still supports, add -DDECLINATION_QEMU_CPU=pentium2.  Not pentium3: the
# qemu 7.2 of Debian 12 carries out SSE2 instructions on it all the same.
set(DECLINATION_TRIPLET i686-linux-gnu)
set(DECLINATION_QEMU i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
