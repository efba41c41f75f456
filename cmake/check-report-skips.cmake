# Checks report-skips.cmake against this machine's CTest: a small project
# in WORK, made anew, with a test that skips saying why, one that runs
# GoogleTest-like cases of which one skips, and one that passes printing
# "Skipped:" inside a line; the report after its CTest run must name the
# two skips, each with its reason, and nothing else.
#
#     cmake -DCTEST=ctest -DWORK=DIR -DREPORT=report-skips.cmake -P check-report-skips.cmake
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/src/CMakeLists.txt" "cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
add_test(NAME Tool.Missing COMMAND sh -c [[echo 'Skipped: frob is needed (apt-get install frob)'; exit 77]])
set_tests_properties(Tool.Missing PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Suite.Cases COMMAND printf [[%s\\n]] [[[ RUN      ] Suite.Skips]] [[x.cpp:1: Skipped]]
         [[no widget; none at all]] [[]] [[[  SKIPPED ] Suite.Skips (0 ms)]]
         [[[ RUN      ] Suite.Passes]] [[[       OK ] Suite.Passes (0 ms)]])
add_test(NAME Quiet.Passes COMMAND echo [[Not Skipped: it passed]])
include(\"${REPORT}\")
report_skips_after_ctest()
")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/src" -B "${WORK}/build"
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the small project does not configure: ${status}")
endif()
execute_process(COMMAND "${CTEST}" --test-dir "${WORK}/build" --parallel 1
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
set(expected "Skipped, and why:
  Tool.Missing: frob is needed (apt-get install frob)
  Suite.Skips: no widget; none at all
")
string(FIND "${out}" "Skipped, and why:" at)
if(at EQUAL -1)
    set(report "")
else()
    string(SUBSTRING "${out}" ${at} -1 report)
    string(STRIP "${report}" report)
    string(APPEND report "\n")
endif()
if(NOT status EQUAL 0 OR NOT report STREQUAL expected)
    message(FATAL_ERROR "CTest's run (status ${status}) should end with\n${expected}\nIts output:\n${out}")
endif()
message("${report}")
