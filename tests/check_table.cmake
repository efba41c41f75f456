# Run the program and check that it ends with status 0, writes nothing to
# standard error, and prints EXPECTED byte for byte.  The plain table test
# of a system without the interfaces the process-level suite needs.
#
# cmake "-DPROGRAM=command;and;its;arguments" -DEXPECTED=... -DOUTPUT=scratch file
#       -P check_table.cmake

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
    message(FATAL_ERROR "${PROGRAM} printed ${OUTPUT}, which differs from ${EXPECTED}")
endif()
