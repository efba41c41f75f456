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
set(header "--------------------------------------------------------")  # and more
set(report "")
# Each test's part of the log: "N/M Test: NAME", a few lines, "Output:",
# a line of dashes, its output, and "<end of output>".
while(TRUE)
    string(FIND "${log}" "\nOutput:\n${header}" start)
    if(start EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${log}" 0 ${start} head)
    string(REGEX MATCHALL "(^|\n)[0-9]+/[0-9]+ Test: [^\n]*" names "${head}")
    list(POP_BACK names name)
    string(REGEX REPLACE "^\n?[0-9]+/[0-9]+ Test: " "" name "${name}")
    math(EXPR start "${start} + 9")           # after "\nOutput:\n"
    string(SUBSTRING "${log}" ${start} -1 log)
    string(FIND "${log}" "\n" eol)             # after the dashes
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${log}" ${eol} -1 log)
    string(FIND "${log}" "<end of output>" end)
    if(end EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${log}" 0 ${end} output)
    string(SUBSTRING "${log}" ${end} -1 log)

    # The lines "Skipped: REASON" (not as a list: a reason may hold ";").
    set(rest "\n${output}")
    while(TRUE)
        string(FIND "${rest}" "\nSkipped: " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR at "${at} + 10")
        string(SUBSTRING "${rest}" ${at} -1 rest)
        string(FIND "${rest}" "\n" eol)
        string(SUBSTRING "${rest}" 0 ${eol} reason)
        string(APPEND report "  ${name}: ${reason}\n")
    endwhile()
    # GoogleTest's skipped cases: the reason, then the case's name.
    while(TRUE)
        string(FIND "${output}" ": Skipped\n" at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR at "${at} + 10")
        string(SUBSTRING "${output}" ${at} -1 output)
        string(FIND "${output}" "[  SKIPPED ] " close)
        if(close EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${output}" 0 ${close} reason)
        string(STRIP "${reason}" reason)
        math(EXPR close "${close} + 13")
        string(SUBSTRING "${output}" ${close} -1 output)
        string(REGEX MATCH "^[^ \n]*" case "${output}")
        string(APPEND report "  ${case}: ${reason}\n")
    endwhile()
endwhile()

if(report)
    message("\nSkipped, and why:\n${report}")
endif()
