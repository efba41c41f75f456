# Shared part of the Debian cross toolchain files beside this one.  Each of
# them sets DECLINATION_TRIPLET (the GNU triplet of Debian's cross compiler),
# DECLINATION_QEMU (the name qemu-user gives the architecture) and
# CMAKE_SYSTEM_PROCESSOR, then includes this file.
#
# Needs Debian's g++-<triplet> and qemu-user-static.  The emulator lets CTest
# and CMake run the foreign program; -L points it at the architecture's own
# libraries for dynamically linked builds.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${DECLINATION_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${DECLINATION_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-${DECLINATION_QEMU}-static -L /usr/${DECLINATION_TRIPLET})
