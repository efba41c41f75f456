# Cross build for Debian's s390x architecture:
#     cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x.cmake
set(DECLINATION_TRIPLET s390x-linux-gnu)
set(DECLINATION_QEMU s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
