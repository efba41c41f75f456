# Cross build for Debian's arm64 architecture:
#     cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(DECLINATION_TRIPLET aarch64-linux-gnu)
set(DECLINATION_QEMU aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
