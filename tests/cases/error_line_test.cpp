// The error line: however the writes of it go, the line that reports a
// write error reaches standard error whole, and when nothing cuts it short
// it takes exactly one write, so that the lines of programs sharing one
// standard error (make -j, xargs -P) never interleave.  The suite traces
// the program (tracer.h) and counts its writes to standard error.

#include <ios>
#include <string>

#include "harness/cases.h"
#include "harness/syscalls.h"

namespace suite {
namespace {

// GoogleTest prints each case by its name (cases.h).
using suite::operator<<;

// Standard output is /dev/full, so the table fails with ENOSPC; the test
// traces the program's system calls (tracer.h) and, on its writes to
// standard error, cuts each to one byte, or makes the first one fail with
// EINTR without doing anything, as a signal that interrupted it would, or
// leaves them alone.  Unless cut to a byte, the line is one write, made
// once more after an interrupted one.
struct StderrCase {
    const char *name;
    bool one_byte;     // every write to standard error takes one byte at most
    bool interrupted;  // the first write to standard error fails with EINTR
};

class ErrorLine : public testing::TestWithParam<StderrCase> {};

TEST_P(ErrorLine, ArrivesWhole)
{
    if (!can_trace_writes)
        GTEST_SKIP() << "the test suite knows no register layout for tracing this machine's system calls";
    const Result r = run(invocation([](auto &i) {
        i.out = Out::DevFull;
        i.stderr_writes = {true, GetParam().one_byte, GetParam().interrupted};
    }));
    const TracedWrites &t = r.traced;
    if (r.unstarted == Unstarted::ptrace)
        GTEST_SKIP() << "the program cannot be traced here (kernel.yama.ptrace_scope, a seccomp policy, "
                     << "or a tracer already attached): " << r.why_unstarted;
    if (t.unknown_arch != 0)
        GTEST_SKIP() << "the program makes system calls of an architecture (AUDIT_ARCH_* " << std::hex
                     << std::showbase << t.unknown_arch << ") whose registers the tracer does not know";
    if (t.writes == 0 && !r.err.empty())
        GTEST_SKIP() << "the tracer saw no write to standard error, yet it received \"" << r.err
                     << "\": is the program started as another process, by a launcher?";
    EXPECT_TRUE(r.exited_with(1)) << r;
    const auto reason = error_texts.find("ENOSPC");
    ASSERT_NE(reason, error_texts.end()) << "the error texts give none for ENOSPC";
    const std::string line = "declination: write error: " + reason->second + "\n";
    EXPECT_EQ(r.err, line);
    // Everything on standard error came through the writes the tracer saw;
    // cut to a byte each, the line took a write a byte.
    EXPECT_EQ(t.bytes, r.err.size());
    if (GetParam().one_byte) {
        EXPECT_GE(t.writes, line.size() + t.interrupted);
    } else {
        EXPECT_EQ(t.writes, 1 + t.interrupted)
            << "the line took " << t.writes - t.interrupted << " writes, not one, so it can interleave with "
            << "the lines of other programs on the same standard error";
    }
    EXPECT_EQ(t.interrupted, GetParam().interrupted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Writes, ErrorLine,
                         testing::Values(StderrCase{"NothingCutsItShort", false, false},
                                         StderrCase{"OneByteAWrite", true, false},
                                         StderrCase{"FirstInterrupted", false, true},
                                         StderrCase{"FirstInterruptedThenOneByteAWrite", true, true}),
                         ByName());

} // namespace
} // namespace suite
