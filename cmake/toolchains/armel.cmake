# Cross build for Debian's armel architecture (ARMv5TE, soft-float calls):
#     cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armel.cmake
set(DECLINATION_TRIPLET arm-linux-gnueabi)
set(DECLINATION_QEMU arm)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
