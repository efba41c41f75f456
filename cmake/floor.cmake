# add_floor(NAME): the executable NAME, the floor of the program: the
# least program that prints the table, its bytes taken from
# tests/expected.txt ahead of time and written by one write(2)
# (bench/floor.cpp.in).  How it is linked is the caller's: the benchmark
# links one floor as each build of the program, the test suite one as the
# program of its own build.
set(declination_expected ${CMAKE_CURRENT_LIST_DIR}/../tests/expected.txt)
set(declination_floor_source ${CMAKE_CURRENT_LIST_DIR}/../bench/floor.cpp.in)
function(add_floor name)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${declination_expected})
    file(READ ${declination_expected} hex HEX)
    string(REGEX REPLACE "(..)" "0x\\1," TABLE_BYTES "${hex}")
    configure_file(${declination_floor_source} ${CMAKE_CURRENT_BINARY_DIR}/floor.cpp @ONLY)
    add_executable(${name} ${CMAKE_CURRENT_BINARY_DIR}/floor.cpp)
endfunction()
