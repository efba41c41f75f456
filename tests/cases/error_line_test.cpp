// The error line: however the writes of it go, the line that reports a
// write error reaches standard error whole, and when nothing cuts it short
// it takes exactly one write, so that the lines of programs sharing one
// standard error (make -j, xargs -P) never interleave; a standard error
// that takes nothing ends the program at once, its line given whole to
// that write.  The suite traces the program (tracer.h), counts its writes
// to standard error and reads what they are given.

#include <cerrno>
#include <string>

#include "harness/cases.h"

namespace suite {
namespace {

// GoogleTest prints each case by its name (cases.h).
using suite::operator<<;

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
    bool one_byte;      // every write to standard error takes one byte at most
    bool interrupted;   // the first write to standard error fails with EINTR
    bool take_nothing;  // every other write to standard error takes no bytes
    Invocation inv = writing_to(Out::DevFull);  // how the table fails
    const char *reason = "ENOSPC";              // the name of the errno value the line reports
};

class ErrorLine : public testing::TestWithParam<StderrCase> {};

TEST_P(ErrorLine, ArrivesWhole)
{
    const StderrCase &c = GetParam();
    Invocation inv = c.inv;
    inv.writes = {true, c.one_byte, c.interrupted, c.take_nothing};
    Unrun unrun;
    const Result r = tampered_run(inv, unrun);
    SKIP_IF_UNRUN(unrun);
    const TracedWrites &t = r.traced;
    ASSERT_FALSE(r.timed_out) << r;
    EXPECT_TRUE(r.exited_with(1)) << r;
    const auto reason = error_texts.find(c.reason);
    ASSERT_NE(reason, error_texts.end()) << "the error texts give none for " << c.reason;
    const std::string line = "declination: write error: " + reason->second.text + "\n";
    EXPECT_EQ(r.err, c.take_nothing ? "" : line);
    // Everything on standard error came through the writes the tracer saw;
    // cut to a byte each, the line took a write a byte.
    EXPECT_EQ(t.bytes, r.err.size());
    if (c.one_byte) {
        EXPECT_GE(t.writes, line.size() + t.interrupted);
    } else {
        EXPECT_EQ(t.offered, line) << "the last write to standard error was not given the whole line";
        EXPECT_EQ(t.writes, 1 + t.interrupted)
            << (c.take_nothing ? "a write that took nothing was made again"
                               : "the line took " + std::to_string(t.writes - t.interrupted) +
                                     " writes, not one, so it can interleave with the lines of other programs "
                                     "on the same standard error");
    }
    EXPECT_EQ(t.interrupted, c.interrupted ? 1u : 0u);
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
    Writes, ErrorLine,
    testing::Values(StderrCase{"NothingCutsItShort", false, false, false},
                    StderrCase{"OneByteAWrite", true, false, false},
                    StderrCase{"FirstInterrupted", false, true, false},
                    StderrCase{"FirstInterruptedThenOneByteAWrite", true, true, false},
                    StderrCase{"FirstInterruptedThenTakesNothing", false, true, true, quick(writing_to(Out::DevFull))},
                    // The whole table written, the close interrupted, and
                    // then standard error takes nothing.
                    StderrCase{"CloseInterruptedThenTakesNothing", false, false, true, quick(close_fails(EINTR)),
                               "EINTR"}),
    ByName());

} // namespace
} // namespace suite
