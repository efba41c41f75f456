# After a CTest run, says why each skipped test of it was skipped, under
# CTest's own list of the tests that did not run, where a newcomer reads
# the result; CTest itself shows the reason only with -V.  Run by CTest
# (CTEST_CUSTOM_POST_TEST, written by tests/CMakeLists.txt):
#
#     cmake -DLOG=<build>/Testing/Temporary/LastTest.log -P report-skips.cmake
#
# CTest writes its log of the run, each test's output whole, as LOG.tmp,
# and renames that to LOG only after this has run, so LOG.tmp is read.
# The log does not tell a skipped test from one that passed, so the
# reasons are found by what the tests print when they skip:
#   - a line "Skipped: REASON", which a test prints only when it skips
#     (the stand-ins of tests/CMakeLists.txt do);
#   - GoogleTest's "FILE:LINE: Skipped", the reason, and "[  SKIPPED ] CASE".
# A failed test is not reported here: --output-on-failure shows it.
# Nothing here fails, so that this cannot turn a run that passed into one
# that failed.

cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS "${LOG}.tmp")
    return()
endif()
file(READ "${LOG}.tmp" log)

# cut(TEXT MARKER BEFORE AFTER): splits TEXT at its first MARKER, into what
# comes before and after it; AFTER is left undefined where there is none.
# Strings throughout, never lists: a reason may hold a ";".
function(cut text marker before after)
    string(FIND "${text}" "${marker}" at)
    if(at EQUAL -1)
        set(${before} "${text}" PARENT_SCOPE)
        unset(${after} PARENT_SCOPE)
        return()
    endif()
    string(SUBSTRING "${text}" 0 ${at} part)
    set(${before} "${part}" PARENT_SCOPE)
    string(LENGTH "${marker}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${text}" ${at} -1 part)
    set(${after} "${part}" PARENT_SCOPE)
endfunction()

set(report "")
# Each test's part of the log: "N/M Test: NAME", a few lines, "Output:",
# a line of dashes, its output, and "<end of output>".
set(rest "${log}")
while(TRUE)
    cut("${rest}" "\nOutput:\n-----" head rest)
    if(NOT DEFINED rest)
        break()
    endif()
    string(REGEX MATCH "[0-9]+/[0-9]+ Test: ([^\n]*)\n([^\n]*\n)*[^\n]*$" name "${head}")
    set(name "${CMAKE_MATCH_1}")
    cut("${rest}" "\n" dashes rest)
    cut("${rest}" "<end of output>" output rest)
    if(NOT DEFINED rest)
        break()
    endif()

    # The lines "Skipped: REASON".
    set(text "\n${output}")
    while(TRUE)
        cut("${text}" "\nSkipped: " skipped text)
        if(NOT DEFINED text)
            break()
        endif()
        cut("${text}" "\n" reason skipped)
        string(APPEND report "  ${name}: ${reason}\n")
    endwhile()
    # GoogleTest's skipped cases: the reason, then the case's name.
    set(text "${output}")
    while(TRUE)
        cut("${text}" ": Skipped\n" skipped text)
        if(NOT DEFINED text)
            break()
        endif()
        cut("${text}" "[  SKIPPED ] " reason text)
        if(NOT DEFINED text)
            break()
        endif()
        string(STRIP "${reason}" reason)
        string(REGEX MATCH "^[^ \n]*" case "${text}")
        string(APPEND report "  ${case}: ${reason}\n")
    endwhile()
endwhile()

if(report)
    message("\nSkipped, and why:\n${report}")
endif()
