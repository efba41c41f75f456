# After a CTest run, says why each skipped test of it was skipped, under
# CTest's own list of the tests that did not run, where a newcomer reads
# the result; CTest itself shows the reason only with -V.
#
# Included by a project, this file gives report_skips_after_ctest(), which
# makes every CTest run of the build end with the report: CTest's
# post-test command (CTEST_CUSTOM_POST_TEST) runs this file as a script,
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

if(NOT CMAKE_SCRIPT_MODE_FILE)
    function(report_skips_after_ctest)
        string(CONCAT post_test "\"${CMAKE_COMMAND}\" \"-DLOG=${CMAKE_BINARY_DIR}/Testing/Temporary/LastTest.log\" "
                                "-P \"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\"")
        file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake "set(CTEST_CUSTOM_POST_TEST [==[${post_test}]==])\n")
    endfunction()
    return()
endif()

cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS "${LOG}.tmp")
    return()
endif()
file(READ "${LOG}.tmp" log)

# cut(TEXT MARKER BEFORE AFTER): splits TEXT at its first MARKER, into what
# comes before and after it; AFTER is left undefined where there is none,
# so a chain of cuts needs one check at its end.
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

# skips(OUTPUT START END [NAME]): adds to the report each reason in a
# test's OUTPUT, the text from a START to the next END, under NAME or,
# without one, under the GoogleTest case that END names.
function(skips text start end)
    set(found "${report}")
    while(TRUE)
        cut("${text}" "${start}" skipped text)
        cut("${text}" "${end}" reason text)   # none, if there was no START
        if(NOT DEFINED text)
            break()
        endif()
        set(text "${end}${text}")        # END may begin the next START
        string(STRIP "${reason}" reason)
        if(ARGC GREATER 3)
            set(case "${ARGV3}")
        else()
            string(LENGTH "${end}" length)
            string(SUBSTRING "${text}" ${length} -1 case)
            string(REGEX MATCH "^[^ \n]*" case "${case}")
        endif()
        string(APPEND found "  ${case}: ${reason}\n")
    endwhile()
    set(report "${found}" PARENT_SCOPE)
endfunction()

set(report "")
# Each test's part of the log: "N/M Test: NAME", a few lines, "Output:",
# a line of dashes, its output, and "<end of output>".
set(rest "${log}")
while(TRUE)
    cut("${rest}" "\nOutput:\n-----" head rest)
    cut("${rest}" "\n" dashes rest)
    cut("${rest}" "<end of output>" output rest)
    if(NOT DEFINED rest)
        break()
    endif()
    string(REGEX MATCH "[0-9]+/[0-9]+ Test: ([^\n]*)\n([^\n]*\n)*[^\n]*$" name "${head}")
    set(name "${CMAKE_MATCH_1}")

    skips("\n${output}" "\nSkipped: " "\n" "${name}")
    skips("${output}" ": Skipped\n" "\n[  SKIPPED ] ")
endwhile()

if(report)
    message("\nSkipped, and why:\n${report}")
endif()
