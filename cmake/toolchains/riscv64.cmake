# Cross build for Debian's riscv64 architecture:
#     cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/riscv64.cmake
set(DECLINATION_TRIPLET riscv64-linux-gnu)
set(DECLINATION_QEMU riscv64)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
