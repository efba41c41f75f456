# Cross build for Debian's ppc64el architecture:
#     cmake -S . -B build-ppc64el -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/ppc64el.cmake
set(DECLINATION_TRIPLET powerpc64le-linux-gnu)
set(DECLINATION_QEMU ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
