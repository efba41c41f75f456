# Install the build tree into a scratch staging directory, as a packager
# does with DESTDIR, and check it holds the program and its manual page
# where the build says, nothing else, and that the installed program prints
# the expected table.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DMANDIR=... -DEXPECTED=...
#       [-DSTAGING=scratch directory, PREFIX itself if not given]
#       [-DEMULATOR="command to run a foreign program with", or none]
#       -P check_install.cmake
#
# PREFIX is the install prefix, absolute.  BINDIR and MANDIR are as the
# build has them: relative to the prefix, or absolute (such as
# -DCMAKE_INSTALL_MANDIR=/usr/share/man).  DESTDIR puts every one of them
# under STAGING, the absolute ones too, so that the check installs nothing
# outside it even when run as root; a DESTDIR in the test's own
# environment is replaced, not added to.

if(NOT IS_ABSOLUTE "${PREFIX}")
    message(FATAL_ERROR "PREFIX must be an absolute path, not '${PREFIX}'")
endif()
if(NOT STAGING)
    set(STAGING ${PREFIX})
endif()

file(REMOVE_RECURSE ${STAGING})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGING}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

# Where DIR, an install directory, is under STAGING, as a path relative to
# STAGING.
function(staged out dir)
    if(NOT IS_ABSOLUTE "${dir}")
        set(dir ${PREFIX}/${dir})
    endif()
    string(REGEX REPLACE "^/+" "" dir "${dir}")
    set(${out} ${dir} PARENT_SCOPE)
endfunction()

staged(bindir ${BINDIR})
staged(mandir ${MANDIR})
set(wanted ${bindir}/declination ${mandir}/man1/declination.1)
list(SORT wanted)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${STAGING} ${STAGING}/*)
list(SORT installed)
if(NOT installed STREQUAL wanted)
    message(FATAL_ERROR "install tree holds '${installed}', wanted '${wanted}'")
endif()

set(program ${STAGING}/${bindir}/declination)
set(manual ${STAGING}/${mandir}/man1/declination.1)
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
