# Install the build tree into a scratch staging directory, as a packager
# does with DESTDIR, and check it holds the program and its manual page
# where the build says, nothing else, and that the installed program prints
# the expected table.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DMANDIR=... -DEXPECTED=...
#       -DSTAGING=scratch directory
#       [-DEMULATOR="command to run a foreign program with", or none]
#       -P check_install.cmake
#
# PREFIX is the install prefix, absolute.  BINDIR and MANDIR are as the
# build has them: relative to the prefix, or absolute (such as
# -DCMAKE_INSTALL_MANDIR=/usr/share/man).
#
# STAGING is the script's own: a directory that does not exist yet, or is
# empty, or that an earlier run made.  The script marks it as its own and
# installs into its subdirectory "tree", which it empties first; it removes
# nothing else, and refuses a STAGING that holds anything but its own
# files.  DESTDIR puts every install directory under the tree, the absolute
# ones too, so that the check installs nothing outside it even when run as
# root; a DESTDIR in the test's own environment is replaced, not added to.

foreach(var BUILD_DIR PREFIX BINDIR MANDIR EXPECTED STAGING)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "check_install.cmake needs -D${var}=...; see its first lines for the usage")
    endif()
endforeach()
foreach(var PREFIX STAGING)
    if(NOT IS_ABSOLUTE "${${var}}")
        message(FATAL_ERROR "${var} must be an absolute path, not '${${var}}'")
    endif()
endforeach()

set(mark ${STAGING}/.made-by-check_install)
if(EXISTS ${STAGING} AND NOT EXISTS ${mark})
    if(NOT IS_DIRECTORY ${STAGING})
        message(FATAL_ERROR "STAGING ${STAGING} is not a directory; give a scratch directory")
    endif()
    file(GLOB held LIST_DIRECTORIES true ${STAGING}/* ${STAGING}/.*)
    if(held)
        message(FATAL_ERROR "STAGING ${STAGING} holds files this script did not make; "
                            "give a new or empty directory (nothing was removed)")
    endif()
endif()
file(WRITE ${mark} "A scratch directory of tests/check_install.cmake, which empties tree/ at every run.\n")
set(tree ${STAGING}/tree)
file(REMOVE_RECURSE ${tree})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${tree}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

# Where DIR, an install directory, is under the tree, as a path relative to
# it.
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
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/*)
list(SORT installed)
if(NOT installed STREQUAL wanted)
    message(FATAL_ERROR "install tree holds '${installed}', wanted '${wanted}'")
endif()

set(program ${tree}/${bindir}/declination)
set(manual ${tree}/${mandir}/man1/declination.1)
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
