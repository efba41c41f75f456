# The program against musl (DECLINATION_LIBC=musl): Debian's musl-dev for
# the target, as a static PIE that relocates itself at start, with no
# loader, no shared library and nothing of glibc.  It is linked -z relro
# -z now, which hardening checks look for; musl's own start-up does not make
# the relocated region read-only afterwards, as glibc's does.  Included by
# the top CMakeLists.txt, it defines declination::libc, which the program
# and tests/error_texts link with: musl's headers in place of the system's,
# and the link from musl's own start files (rcrt1.o, for a static PIE),
# libc.a (its maths library included) and the compiler's runtime library,
# without the C++ runtime, which the program does not use.  Debian's
# libstdc++ headers do not compile against musl's, so what links with it
# includes C headers only.
#
# The target's musl is the compiler's: its multiarch tuple (x86_64-linux-gnu
# natively, aarch64-linux-gnu with cmake/toolchains/arm64.cmake) with musl
# in place of gnu, whose headers Debian puts in /usr/include/TUPLE and whose
# libraries in /usr/lib/TUPLE.  Where they are missing, configuring stops
# and names the package that brings them: it never builds against another
# C library.

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch RESULT_VARIABLE failed
                OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
# Debian's clang++ 13 and 14 print it; later ones have no such option
# (clang++ 22: "unsupported option '-print-multiarch'", status 1), and
# their target without its vendor (x86_64-pc-linux-gnu) is the tuple.
if(failed OR NOT multiarch)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX REPLACE "^([^-]+)-(pc|unknown)-" "\\1-" multiarch "${multiarch}")
endif()
string(REPLACE "-gnu" "-musl" musl_tuple "${multiarch}")
# Debian's musl for mips64el is mips64el-linux-musl, without the ABI that
# glibc's tuple names (mips64el-linux-gnuabi64).
string(REGEX REPLACE "-muslabi64$" "-musl" musl_tuple "${musl_tuple}")
if(NOT CMAKE_CROSSCOMPILING)
    set(musl_package musl-dev)
elseif(DECLINATION_DEBIAN_ARCH)
    set(musl_package musl-dev:${DECLINATION_DEBIAN_ARCH})
else()
    set(musl_package "musl-dev of the target's architecture (musl-dev:ARCH)")
endif()
if(NOT musl_tuple MATCHES "-musl")
    message(FATAL_ERROR
        "DECLINATION_LIBC is musl, but ${CMAKE_CXX_COMPILER} names no Linux GNU target "
        "('${multiarch}', from -print-multiarch or -dumpmachine) whose musl Debian's "
        "${musl_package} would bring. Build with a g++ or clang++ for Debian, or with "
        "-DDECLINATION_LIBC=system.")
endif()

set(musl_include /usr/include/${musl_tuple})
set(musl_lib /usr/lib/${musl_tuple})
# The compiler's own start files and runtime library, around musl's.
foreach(side begin end)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=crt${side}S.o
                    OUTPUT_VARIABLE crt${side} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE runtime_library OUTPUT_STRIP_TRAILING_WHITESPACE)

set(musl_missing "")
foreach(file ${musl_include}/stdio.h ${musl_lib}/rcrt1.o ${musl_lib}/crti.o ${musl_lib}/crtn.o ${musl_lib}/libc.a)
    if(NOT EXISTS ${file})
        list(APPEND musl_missing ${file})
    endif()
endforeach()
if(musl_missing)
    list(JOIN musl_missing ", " musl_missing)
    message(FATAL_ERROR
        "DECLINATION_LIBC is musl, but musl for ${musl_tuple} is not installed (${musl_missing} "
        "missing): install ${musl_package}, or configure with -DDECLINATION_LIBC=system.")
endif()

add_library(declination::libc INTERFACE IMPORTED)
# -fPIE: Debian's g++ makes position-independent code by default, clang++ 14
# does not.  -fno-exceptions: on armel and armhf, code with exception tables
# calls for the unwinder's personality routines, which the link leaves out.
target_compile_options(declination::libc INTERFACE -nostdinc -isystem ${musl_include} -fPIE -fno-exceptions)
# --no-dynamic-linker: g++ for mips64el and mipsel names glibc's loader even
# with -static-pie.
target_link_options(declination::libc INTERFACE
    -static-pie -nostdlib LINKER:--no-dynamic-linker LINKER:-z,relro LINKER:-z,now
    ${musl_lib}/rcrt1.o ${musl_lib}/crti.o ${crtbegin})
# After the program's objects, in this order: what they call, then what
# closes the start files.  The C library and the runtime library call each
# other (armel's and armhf's division by zero raises a signal), so that the
# linker takes them as a group.
target_link_libraries(declination::libc INTERFACE
    -Wl,--start-group ${musl_lib}/libc.a ${runtime_library} -Wl,--end-group ${crtend} ${musl_lib}/crtn.o)

# A program like this one must compile and link so: anything else (a
# compiler that cannot make a static PIE, a libc.a of another
# architecture) stops here, not in the build.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LIBRARIES declination::libc)
check_cxx_source_compiles([[
#include <errno.h>
#include <math.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char **) { return sin(argc) > 0 ? write(1, strerror(EIO), 0) : 0; }]] DECLINATION_LINKS_MUSL)
unset(CMAKE_REQUIRED_LIBRARIES)
if(NOT DECLINATION_LINKS_MUSL)
    # Checked again next time, once it may be mended.
    unset(DECLINATION_LINKS_MUSL CACHE)
    message(FATAL_ERROR
        "DECLINATION_LIBC is musl, and musl for ${musl_tuple} is in ${musl_include} and ${musl_lib}, "
        "but no program links against it as a static PIE with ${CMAKE_CXX_COMPILER}: see "
        "CMakeFiles/CMakeError.log. Check that ${musl_package} is of the compiler's architecture, "
        "or configure with -DDECLINATION_LIBC=system.")
endif()
