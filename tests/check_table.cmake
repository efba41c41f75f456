# Run the program and check that it ends with status 0, writes nothing to
# standard error, and prints EXPECTED byte for byte.  The plain table test
# of a system without the interfaces the process-level suite needs.
#
# cmake "-DPROGRAM=command;and;its;arguments" -DEXPECTED=... -DOUTPUT=scratch file
#       -P check_table.cmake

cmake_policy(SET CMP0007 NEW)  # lists keep their empty items

foreach(var PROGRAM EXPECTED OUTPUT)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "check_table.cmake needs -D${var}=...; see its first lines for the usage")
    endif()
endforeach()

execute_process(COMMAND ${PROGRAM} INPUT_FILE /dev/null OUTPUT_FILE ${OUTPUT} ERROR_VARIABLE err
                RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ended with '${rc}', not status 0; standard error: ${err}")
endif()
if(NOT err STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} wrote to standard error: ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${EXPECTED} RESULT_VARIABLE differs)
if(NOT differs STREQUAL "0")
    # Name the first line that differs.  The table's lines hold no list
    # separators, so each file is a list of its lines, a last empty item
    # standing for a final line feed.
    file(READ ${OUTPUT} actual)
    file(READ ${EXPECTED} expected)
    string(REPLACE "\n" ";" actual_lines "${actual}")
    string(REPLACE "\n" ";" expected_lines "${expected}")
    list(LENGTH actual_lines actual_count)
    list(LENGTH expected_lines expected_count)
    set(line 0)
    while(line LESS actual_count AND line LESS expected_count)
        list(GET actual_lines ${line} got)
        list(GET expected_lines ${line} wanted)
        if(NOT got STREQUAL wanted)
            break()
        endif()
        math(EXPR line "${line} + 1")
    endwhile()
    set(got "nothing (it ends there)")
    set(wanted "nothing (it ends there)")
    if(line LESS actual_count)
        list(GET actual_lines ${line} got)
        set(got "'${got}'")
    endif()
    if(line LESS expected_count)
        list(GET expected_lines ${line} wanted)
        set(wanted "'${wanted}'")
    endif()
    math(EXPR number "${line} + 1")
    if(wanted STREQUAL "''")
        set(wanted "the end, after the line feed of line ${line}")
    endif()
    if(got STREQUAL "''")
        set(got "the end, after the line feed of line ${line}")
    endif()
    message(FATAL_ERROR "${PROGRAM} printed ${OUTPUT}, which differs from ${EXPECTED} at line ${number}:\n"
                        "  expected: ${wanted}\n    actual: ${got}")
endif()
