# Cross build for Debian's loong64 architecture (LoongArch, 64-bit):
#     cmake -S . -B build-loong64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/loong64.cmake
set(DECLINATION_TRIPLET loongarch64-linux-gnu)
set(DECLINATION_QEMU loongarch64)
set(CMAKE_SYSTEM_PROCESSOR loongarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
