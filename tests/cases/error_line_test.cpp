// The error line: however the writes of it go, the line that reports a
// write error reaches standard error whole, and when nothing cuts it short
// it takes exactly one write, so that the lines of programs sharing one
// standard error (make -j, xargs -P) never interleave; a standard error
// that takes nothing ends the program at once, its line given whole to
// that write, with status 1.  The suite traces the program (tracer.h:
// ptrace, on x86-64 and arm64, syscalls.h), counts its writes to standard
// error and reads what they are given; where it cannot trace the program,
// the cases skip.  The cases where standard error takes nothing after an
// interrupted call are faults in sequence, as in write_error_test.cpp, at
// the short time limit.  CloseInterruptedThenTakesNothing interrupts the
// close with a seccomp filter, as write_error_test.cpp's cases refuse
// calls, and skips where none can be installed, by the rule of cases.h.

#include <cerrno>
#include <string>

#include "harness/cases.h"

namespace suite {
namespace {

// GoogleTest prints each case by its name (cases.h).
using suite::operator<<;

using Takes = Tampering::Takes;

// What becomes of the first write to standard error.
enum class First { as_the_others, interrupted };

// The table fails (standard output is /dev/full, unless the case says
// otherwise); the test traces the program's system calls (tracer.h) and,
// on its writes to standard error, cuts each to one byte, or makes the
// first one fail with EINTR without doing anything, as a signal that
// interrupted it would, or makes each take nothing, or leaves them alone.
// Unless cut to a byte, the line is one write, made once more after an
// interrupted one.  A write that takes nothing counts as a full device, as
// for the table, and is not made again: nothing is left to report it to,
// so the program ends, with the whole line given to that one write.
struct StderrCase {
    const char *name;
    First first;
    Takes takes;                                // each other write to standard error
    Invocation inv = writing_to(Out::DevFull);  // how the table fails
    const char *reason = "ENOSPC";              // the name of the errno value the line reports
};

class ErrorLine : public testing::TestWithParam<StderrCase> {};

TEST_P(ErrorLine, ArrivesWhole)
{
    const StderrCase &c = GetParam();
    Invocation inv = c.inv;
    inv.writes.traced = true;
    inv.writes.interrupt_first = c.first == First::interrupted;
    inv.writes.takes = c.takes;
    Unrun unrun;
    const Result r = tampered_run(inv, unrun);
    SKIP_IF_UNRUN(unrun);
    const TracedWrites &t = r.traced;
    ASSERT_FALSE(r.timed_out) << r;
    EXPECT_TRUE(r.exited_with(1)) << r;
    const auto reason = error_texts.find(c.reason);
    ASSERT_NE(reason, error_texts.end()) << "the error texts give none for " << c.reason;
    const std::string line = "declination: write error: " + reason->second.text + "\n";
    EXPECT_EQ(r.err, c.takes == Takes::nothing ? "" : line);
    // Everything on standard error came through the writes the tracer saw;
    // cut to a byte each, the line took a write a byte.
    EXPECT_EQ(t.bytes, r.err.size());
    if (c.takes == Takes::one_byte) {
        EXPECT_GE(t.writes, line.size() + t.interrupted);
    } else {
        EXPECT_EQ(t.offered, line) << "the last write to standard error was not given the whole line";
        EXPECT_EQ(t.writes, 1 + t.interrupted)
            << (c.takes == Takes::nothing ? "a write that took nothing was made again"
                                          : "the line took " + std::to_string(t.writes - t.interrupted) +
                                                " writes, not one, so it can interleave with the lines of other "
                                                "programs on the same standard error");
    }
    EXPECT_EQ(t.interrupted, c.first == First::interrupted ? 1u : 0u);
}

// Faults in sequence, where errno still holds what an earlier call left
// in it when a write takes nothing: a program that read it would take
// the write for interrupted and make it again, for ever, and is killed at
// the short time limit.
Invocation quick(Invocation inv)
{
    inv.time_limit = short_limit;
    return inv;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorLine,
    testing::Values(StderrCase{"NothingCutsItShort", First::as_the_others, Takes::as_it_would},
                    StderrCase{"OneByteAWrite", First::as_the_others, Takes::one_byte},
                    StderrCase{"FirstInterrupted", First::interrupted, Takes::as_it_would},
                    StderrCase{"FirstInterruptedThenOneByteAWrite", First::interrupted, Takes::one_byte},
                    StderrCase{"FirstInterruptedThenTakesNothing", First::interrupted, Takes::nothing,
                               quick(writing_to(Out::DevFull))},
                    // The whole table written, the close interrupted, and
                    // then standard error takes nothing.
                    StderrCase{"CloseInterruptedThenTakesNothing", First::as_the_others, Takes::nothing,
                               quick(close_fails(EINTR)), "EINTR"}),
    ByName());

} // namespace
} // namespace suite
