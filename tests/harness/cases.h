// What a file of cases includes: GoogleTest, the harness that starts the
// program (spawn.h) with what it needs of streams, system calls and the
// machine, and the checks the cases share: the whole table, or the start of
// it, printed, the rule for what this machine lacks, and the runs whose
// calls are refused or tampered with.  A file of cases starts, filters and
// traces the program only through an Invocation: it calls no fork, prctl
// or ptrace of its own.  The cases of every parameterised suite are
// structs whose first member, name, names the case; ByName makes it the
// test's name, and each suite is instantiated once, with the prefix Cases:
// Cases/WriteError.ReportedOnStderrWithStatus1/DiskFull.

#ifndef DECLINATION_TEST_CASES_H
#define DECLINATION_TEST_CASES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "spawn.h"
#include "streams.h"
#include "suite.h"

namespace suite {

// Skip or fail.  A test that needs what this machine lacks (a tool, a file, a
// facility of the kernel) is skipped, saying what is missing; under
// DECLINATION_REQUIRE_ALL_TESTS it fails instead, saying the same, so that no
// test vanishes unseen from a build that must run them all.  A skip for a
// fact of the program or of the machine (its architecture, its C library, its
// processor) stays a skip.
//
// Here: tests/CMakeLists.txt passes --require-all (require_all, suite.h)
// under DECLINATION_REQUIRE_ALL_TESTS, SKIP_FOR_MISSING(REASON) skips or
// fails for what is missing, and a skip for a fact is a plain GTEST_SKIP.
#define SKIP_FOR_MISSING(reason)          \
    do {                                  \
        const std::string why = (reason); \
        if (::suite::require_all)         \
            FAIL() << why;                \
        GTEST_SKIP() << why;              \
    } while (0)

// Why a run could not go as its case needs here, empty if it went: a fact
// of the machine or of the program, or, if MISSING, something this machine
// lacks.  SKIP_IF_UNRUN skips, or fails, by the rule above.
struct Unrun {
    std::string why;
    bool missing = false;
};

#define SKIP_IF_UNRUN(unrun)                   \
    do {                                       \
        const ::suite::Unrun &unrun_ = (unrun); \
        if (unrun_.missing)                    \
            SKIP_FOR_MISSING(unrun_.why);      \
        if (!unrun_.why.empty())               \
            GTEST_SKIP() << unrun_.why;        \
    } while (0)

// Runs INV as run does, but where the seccomp filter of its Refusal or the
// tracer of its Tampering cannot do their part here, says why in UNRUN
// (and, before the run, starts nothing).
Result tampered_run(const Invocation &inv, Unrun &unrun);

// The name of a case, in the test's name.
struct ByName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};

// A case, wherever GoogleTest prints the parameter, by its name.
template <class Case>
auto operator<<(std::ostream &os, const Case &c) -> decltype(os << c.name)
{
    return os << c.name;
}

// Whether the output of R is WANTED, part of the table; if not, where it
// first differs.
testing::AssertionResult printed(const Result &r, const std::string &wanted);

// Whether R is a run that did its whole work: status 0, nothing on standard
// error, the whole table on standard output.
testing::AssertionResult printed_the_table(const Result &r);

// The lines of TEXT, without their line feeds.
std::vector<std::string> lines_of(const std::string &text);

} // namespace suite

#endif
