# Cross build for Debian's mips64el architecture:
#     cmake -S . -B build-mips64el -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mips64el.cmake
set(DECLINATION_TRIPLET mips64el-linux-gnuabi64)
set(DECLINATION_QEMU mips64el)
set(CMAKE_SYSTEM_PROCESSOR mips64)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross.cmake)
