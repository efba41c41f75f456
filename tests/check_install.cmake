# Install the build tree under a scratch prefix and check it holds the
# program, its manual page and its licence where the build says, and that
# the installed program prints the expected table.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DMANDIR=... -DDOCDIR=...
#       -DEXPECTED=...
#       [-DEMULATOR="command to run a foreign program with", or none]
#       -P check_install.cmake

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(program ${PREFIX}/${BINDIR}/declination)
set(manual ${PREFIX}/${MANDIR}/man1/declination.1)
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(wanted ${BINDIR}/declination ${MANDIR}/man1/declination.1 ${DOCDIR}/LICENSE)
list(SORT wanted)
if(NOT installed STREQUAL wanted)
    message(FATAL_ERROR "install tree holds '${installed}', wanted '${wanted}'")
endif()

if(NOT EMULATOR STREQUAL "none")
    separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
    execute_process(COMMAND ${emulator} ${program} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
    file(READ ${EXPECTED} expected)
    if(NOT rc EQUAL 0 OR NOT table STREQUAL expected)
        message(FATAL_ERROR "installed ${program} did not print the expected table (status ${rc})")
    endif()
endif()
file(STRINGS ${manual} title REGEX "^\\.TH DECLINATION 1 ")
if(NOT title)
    message(FATAL_ERROR "${manual} is not the declination(1) manual page")
endif()
