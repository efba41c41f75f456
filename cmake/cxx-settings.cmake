# How every target of this source tree is compiled: ISO C++17 (-std=c++17,
# not gnu++17, with both compilers) and every warning on.  Included before
# the first target by the program's project and by the benchmark's, so
# that the program, its tests and its yardsticks are all built alike.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -Wpedantic)
