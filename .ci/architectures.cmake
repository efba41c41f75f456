# The architectures of cmake/toolchains/, as CMake reads their toolchain
# files, for CI, which must know each one's cross compiler before it has
# configured anything:
#
#     cmake -P .ci/architectures.cmake
#         one line for each file, sorted: ARCH TRIPLET (Debian's name for
#         the architecture, and the GNU triplet of its g++-TRIPLET)
#     cmake -DARCH=ARCH -P .ci/architectures.cmake
#         the command that runs a program of ARCH here, one word a line,
#         as its toolchain file finds qemu-user's emulator for the build
#
# Included (.ci/CMakeLists.txt), it defines ci_triplet(ARCH OUT) only.

# ci_triplet(ARCH OUT): the triplet that ARCH's toolchain file sets.
function(ci_triplet arch out)
    set(DECLINATION_TOOLCHAIN_VALUES_ONLY ON)
    include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../cmake/toolchains/${arch}.cmake)
    set(${out} ${DECLINATION_TRIPLET} PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    return()
endif()
if(DEFINED ARCH)
    include(${CMAKE_CURRENT_LIST_DIR}/../cmake/toolchains/${ARCH}.cmake)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        message(FATAL_ERROR "no emulator for ${ARCH} here")
    endif()
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\n" lines)
else()
    file(GLOB files RELATIVE ${CMAKE_CURRENT_LIST_DIR}/../cmake/toolchains
         ${CMAKE_CURRENT_LIST_DIR}/../cmake/toolchains/*.cmake)
    list(SORT files)
    set(lines "")
    foreach(file IN LISTS files)
        string(REGEX REPLACE "\\.cmake$" "" arch "${file}")
        ci_triplet(${arch} triplet)
        list(APPEND lines "${arch} ${triplet}")
    endforeach()
    list(JOIN lines "\n" lines)
endif()
# Script mode writes to standard output only through another process.
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
