# Cross build for Debian's mipsel architecture (32-bit little-endian MIPS):
#     cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel.cmake
set(DECLINATION_TRIPLET mipsel-linux-gnu)
set(DECLINATION_QEMU mipsel)
set(CMAKE_SYSTEM_PROCESSOR mips)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
