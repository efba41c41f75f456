# Cross build for Debian's i386 architecture:
#     cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i386.cmake
set(DECLINATION_TRIPLET i686-linux-gnu)
set(DECLINATION_QEMU i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
