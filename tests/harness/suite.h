// What the process-level suite was given on its command line, read by
// main.cpp before any case runs, and the time limits of a run.  Every part
// of the harness and every case reads these; none but main.cpp sets them.

#ifndef DECLINATION_TEST_SUITE_H
#define DECLINATION_TEST_SUITE_H

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace suite {

extern std::string expected_table;        // the independently derived table
extern std::vector<std::string> command;  // how to start the program
extern bool require_all;                  // --require-all: fail for what is missing (cases.h)
extern std::string shared_locales;        // --locales: where the suite's processes share the locales built
extern std::string floor_program;         // --floor: the program's floor, which only writes the table

// The program's C library's number and strerror text of each errno value,
// by name: "EIO" is "Input/output error" with glibc, "I/O error" with musl.
// Two have no name: "beyond255" is errno 256, and "longest" the errno
// value, of 1 to 4095, whose text is the longest.
struct ErrorText {
    int number;
    std::string text;
};
extern std::map<std::string, ErrorText> error_texts;

// How long one run of the program may take, launcher included, before it
// is killed and the case fails.  A correct run takes well under a second,
// a few seconds under valgrind.
constexpr auto run_limit = std::chrono::seconds(60);
// The limit for cases where a wrong program waits for ever instead of
// failing (reading an input that never ends, retrying a full output), so
// that it fails the case promptly; still several runs under valgrind.
constexpr auto short_limit = std::chrono::seconds(10);
// How long the program's pipes may stay open once it has been killed at its
// limit (a process it started may hold them) before the test stops reading.
constexpr auto grace_after_kill = std::chrono::seconds(5);

} // namespace suite

#endif
