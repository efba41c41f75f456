# Shared part of the Debian cross toolchain files in toolchains/.  Each of
# them sets DECLINATION_TRIPLET (the GNU triplet of Debian's cross compiler),
# DECLINATION_QEMU (the name qemu-user gives the architecture) and
# CMAKE_SYSTEM_PROCESSOR, then includes this file.  Such a file, named
# after Debian's name for the architecture, is all a new architecture
# takes: the cross preset builds it (DECLINATION_ARCH=NAME cmake --workflow
# --preset cross) and the cross-musl preset against musl, and CI builds
# both wherever the release has the architecture and its g++-<triplet>
# (the musl one where it has musl-dev:NAME too).
#
# Needs Debian's g++-<triplet> and qemu-user.  The emulator lets CTest
# and CMake run the foreign program; -L points it at the architecture's own
# libraries for dynamically linked builds.  DECLINATION_QEMU_CPU, when set
# (-DDECLINATION_QEMU_CPU=pentium2, say), names the processor qemu emulates
# instead of its default one.

set(CMAKE_SYSTEM_NAME Linux)
# Debian's name for the architecture, which names the toolchain file:
# packages of the target are PACKAGE:ARCH (musl-dev:arm64, say).
get_filename_component(DECLINATION_DEBIAN_ARCH ${CMAKE_PARENT_LIST_FILE} NAME_WE)
# .ci/architectures.cmake reads the toolchain files for their values only.
if(DECLINATION_TOOLCHAIN_VALUES_ONLY)
    return()
endif()
# Debian's default cross compiler, unless one is named (such as
# -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++-12).
if(NOT CMAKE_CXX_COMPILER)
    set(CMAKE_CXX_COMPILER ${DECLINATION_TRIPLET}-g++)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${DECLINATION_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(DECLINATION_QEMU_CPU "" CACHE STRING "Processor for qemu-user to emulate (empty: its default)")
# qemu-user-static (Debian 12 and 13) names its emulators qemu-ARCH-static;
# where it is gone (unstable), qemu-user's qemu-ARCH are static themselves.
find_program(DECLINATION_QEMU_PROGRAM NAMES qemu-${DECLINATION_QEMU}-static qemu-${DECLINATION_QEMU}
             DOC "qemu-user's emulator for the target, which runs what this build makes")
if(DECLINATION_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DECLINATION_QEMU_PROGRAM} -L /usr/${DECLINATION_TRIPLET})
    if(DECLINATION_QEMU_CPU)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${DECLINATION_QEMU_CPU})
    endif()
else()
    message(WARNING "Neither qemu-${DECLINATION_QEMU}-static nor qemu-${DECLINATION_QEMU} is found: "
                    "what this build makes cannot be run here (Debian: apt-get install qemu-user-static, "
                    "or qemu-user where that is gone)")
endif()
