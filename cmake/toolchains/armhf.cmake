# Cross build for Debian's armhf architecture:
#     cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(DECLINATION_TRIPLET arm-linux-gnueabihf)
set(DECLINATION_QEMU arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
