// The main of the process-level suite for declination, whose cases
// (tests/cases/) each start the program, with its standard streams,
// arguments, environment, limits and system calls set up as the case says,
// and check what it wrote and how it ended.  It reads the command line into
// suite.h's state and runs the cases.
//
// Usage: declination_test [gtest options] [--require-all] [--locales DIR] [--floor FLOOR] ERROR_TEXTS EXPECTED_TABLE COMMAND...
// COMMAND is the program, possibly behind a launcher such as valgrind or
// qemu-user; its first word is looked up in PATH.  ERROR_TEXTS is what
// tests/error_texts, built and run as the program is, printed: the C
// library's number and text of each error the program may report, and its
// longest text of all.  With --require-all, a case fails, instead of
// skipping, for what this machine lacks (cases.h).  With --locales,
// the locales the cases build go to DIR, where other runs of the suite
// that are given it find them: CTest runs each case as a process of its
// own, and clears DIR before and after.  FLOOR is the program's floor, a
// program of the same build that only writes the table, which the
// SmallestStack case measures the program's stack against.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "suite.h"

namespace suite {

std::string expected_table;
std::vector<std::string> command;
bool require_all = false;
std::string shared_locales;
std::string floor_program;
std::map<std::string, ErrorText> error_texts;

} // namespace suite

using namespace suite;

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no table or program.  GTEST_FLAG_GET came
    // with GoogleTest 1.12; 1.11 has the flag as a plain variable.
#ifdef GTEST_FLAG_GET
    if (GTEST_FLAG_GET(list_tests))
#else
    if (testing::GTEST_FLAG(list_tests))
#endif
        return RUN_ALL_TESTS();
    int first = 1;  // the first argument after the gtest options and the suite's
    for (;;) {
        if (argc > first && std::strcmp(argv[first], "--require-all") == 0) {
            require_all = true;
            ++first;
        } else if (argc > first + 1 && std::strcmp(argv[first], "--locales") == 0) {
            shared_locales = argv[first + 1];
            first += 2;
        } else if (argc > first + 1 && std::strcmp(argv[first], "--floor") == 0) {
            floor_program = argv[first + 1];
            first += 2;
        } else {
            break;
        }
    }
    if (argc - first < 3) {
        std::fprintf(stderr,
                     "usage: %s [gtest options] [--require-all] [--locales DIR] [--floor FLOOR] ERROR_TEXTS EXPECTED_TABLE COMMAND...\n",
                     argv[0]);
        return 2;
    }
    // Lines "NAME NUMBER TEXT", such as "EIO 5 Input/output error".
    std::ifstream errors(argv[first]);
    for (std::string line; std::getline(errors, line);) {
        std::istringstream fields(line);
        std::string name;
        int number = 0;
        std::string text;
        if (fields >> name >> number && std::getline(fields >> std::ws, text) && !text.empty())
            error_texts[name] = {number, text};
    }
    if (error_texts.empty()) {
        std::fprintf(stderr, "%s: no error texts in %s\n", argv[0], argv[first]);
        return 2;
    }
    ++first;
    std::ifstream in(argv[first], std::ios::binary);
    expected_table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || expected_table.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[first]);
        return 2;
    }
    command.assign(argv + first + 1, argv + argc);
    // With SIGCHLD ignored, as a parent may leave it, waitpid reports no
    // status at all; the tests need the real one.
    signal(SIGCHLD, SIG_DFL);
    // Started without a standard stream, the test would make its pipes and
    // files on that number, and a case's standard stream would be one of
    // them or be closed at exec.
    for (int fd = 0; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) != fd)
            return 2;
    return RUN_ALL_TESTS();
}
