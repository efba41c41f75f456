// Write errors and signals: a table that cannot be written is reported in
// one line with the system's reason and status 1, or, where SIGPIPE or
// SIGXFSZ is left at its default, ends the program by that signal without
// a message; either way, what reaches standard output is the start of the
// table, nothing more.  The expected reasons come from the program's C
// library (tests/error_texts.cpp), not from the suite, its longest one
// included.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "harness/cases.h"

namespace suite {
namespace {

// GoogleTest prints each case by its name (cases.h).
using suite::operator<<;

// A table that cannot be written is reported once, with the system's
// reason, and the exit status says so; what was written before the error
// is the start of the table, nothing more.
struct WriteFailure {
    const char *name;
    Invocation inv;
    const char *reason;  // the name of the errno value reported: "ENOSPC"
    std::size_t kept;    // bytes of the table that reach standard output, or:
};
constexpr std::size_t whole_table = std::string::npos;
constexpr std::size_t what_fits = std::string::npos - 1;  // all a small output holds

class WriteError : public testing::TestWithParam<WriteFailure> {};

// The refused call fails with the reason's own errno value, as the error
// texts number it: for the longest reason, which the suite knows only from
// them.
constexpr int reasons_errno = -1;

// Why the suite cannot make a call fail with an errno value as the
// program's C library numbers it: the program numbers its errors otherwise
// than this machine (MIPS does), and the emulator turns this machine's
// numbers into the program's by their names.  Empty if it can.
std::string numbered_otherwise()
{
    for (const auto &e : error_texts) {
        const char *here = strerrorname_np(e.second.number);
        if (e.first != "longest" && (!here || e.first != here))
            return "the program's C library numbers " + e.first + " " + std::to_string(e.second.number) +
                   ", which is " + (here ? here : "no error") + " here, so a call made to fail here with the " +
                   "program's number would fail with another error";
    }
    return "";
}

TEST_P(WriteError, ReportedOnStderrWithStatus1)
{
    Invocation inv = GetParam().inv;
    const auto reason = error_texts.find(GetParam().reason);
    ASSERT_NE(reason, error_texts.end()) << "the error texts give none for " << GetParam().reason;
    if (inv.refused.error == reasons_errno) {
        if (const std::string why = numbered_otherwise(); !why.empty())
            GTEST_SKIP() << why;
        inv.refused.error = reason->second.number;
    }
    std::size_t kept = GetParam().kept;
    if (kept == what_fits && (kept = small_capacity(inv.out)) >= expected_table.size())
        GTEST_SKIP() << holds_whole_table(inv.out, kept);
    Unrun unrun;
    const Result r = tampered_run(inv, unrun);
    SKIP_IF_UNRUN(unrun);
    EXPECT_TRUE(r.exited_with(1)) << r;
    EXPECT_EQ(r.err, "declination: write error: " + reason->second.text + "\n");
    EXPECT_TRUE(printed(r, expected_table.substr(0, kept)));
}

// The file size limit cuts the first write short, and the next one fails:
// with SIGXFSZ ignored (IGNORED) or blocked, the write error.
Invocation over_file_size_limit(std::vector<int> ignored, std::vector<int> blocked = {})
{
    return invocation([&](auto &i) {
        i.out = Out::File;
        i.file_size_limit = 4096;
        i.ignored_signals = std::move(ignored);
        i.blocked_signals = std::move(blocked);
    });
}

// A full output left non-blocking, which nobody reads until the program has
// ended: a program that retried would never end.
Invocation full_nonblocking(Out out)
{
    return invocation([&](auto &i) {
        i.out = out;
        i.out_nonblocking = true;
        i.out_read_after_exit = true;
        i.time_limit = short_limit;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteError,
    testing::Values(
        WriteFailure{"DiskFull", writing_to(Out::DevFull), "ENOSPC", 0},
        WriteFailure{"UnconnectedSocket", writing_to(Out::Unconnected), "ENOTCONN", 0},
        WriteFailure{"StdoutClosed", writing_to(Out::Closed), "EBADF", 0},
        WriteFailure{"ReaderGoneSigpipeIgnored", writing_to(Out::BrokenPipe, {SIGPIPE}), "EPIPE", 0},
        WriteFailure{"ReaderGoneSigpipeBlocked", invocation([](auto &i) {
                         i.out = Out::BrokenPipe;
                         // push_back, not "= {SIGPIPE}": g++ 12 at -O2 and above
                         // warns wrongly of an out-of-bounds copy
                         // (-Warray-bounds) for assigning a one-element list.
                         i.blocked_signals.push_back(SIGPIPE);
                     }),
                     "EPIPE", 0},
        // A write that takes nothing must not be retried for ever.
        WriteFailure{"WriteTakesNothing", invocation([](auto &i) {
                         i.refused = {Refusal::write, 0};
                         i.time_limit = short_limit;
                     }),
                     "ENOSPC", 0},
        WriteFailure{"FileSizeLimitSigxfszIgnored", over_file_size_limit({SIGXFSZ}), "EFBIG", 4096},
        WriteFailure{"FileSizeLimitSigxfszBlocked", over_file_size_limit({}, {SIGXFSZ}), "EFBIG", 4096},
        WriteFailure{"NonBlockingFullPipe", full_nonblocking(Out::SmallPipe), "EAGAIN",
                     what_fits},
        WriteFailure{"NonBlockingFullSocket", full_nonblocking(Out::SmallSocket),
                     "EAGAIN", what_fits},
        // Every byte written, but the device reports the failure only when
        // the file is closed, as NFS and some FUSE file systems do.
        WriteFailure{"CloseFailsWithEio", close_fails(EIO), "EIO", whole_table},
        WriteFailure{"CloseFailsWithEdquot", close_fails(EDQUOT), "EDQUOT", whole_table},
        // A close interrupted by a signal leaves it unknown whether the
        // data was kept (a FUSE file's flush, say): a failure, not success.
        WriteFailure{"CloseInterrupted", close_fails(EINTR), "EINTR", whole_table},
        // Reasons among the longest the C library has, which must arrive
        // whole: a FUSE file system may fail a write with EOVERFLOW ("Value
        // too large for defined data type" in glibc) or a flush with
        // ESHUTDOWN ("Cannot send after transport endpoint shutdown").
        WriteFailure{"WriteFailsWithEoverflow", write_fails(EOVERFLOW), "EOVERFLOW", 0},
        WriteFailure{"CloseFailsWithEshutdown", close_fails(ESHUTDOWN), "ESHUTDOWN", whole_table},
        // The longest text the C library has for any errno value the
        // kernel can return, 1 to 4095 (glibc's and musl's differ).
        WriteFailure{"WriteFailsWithTheLongestReason", write_fails(reasons_errno), "longest", 0},
        WriteFailure{"CloseFailsWithTheLongestReason", close_fails(reasons_errno), "longest", whole_table},
        // The first write of the table interrupted by a signal, and every
        // later one taking nothing (a tracer, tracer.h): errno still says
        // EINTR, but the reason is the full device, and a program that
        // took the write for interrupted again would make it for ever.
        WriteFailure{"InterruptedThenWritesTakeNothing", invocation([](auto &i) {
                         i.writes.traced = true;
                         i.writes.fd = STDOUT_FILENO;
                         i.writes.interrupt_first = true;
                         i.writes.takes = Tampering::Takes::nothing;
                         i.time_limit = short_limit;
                     }),
                     "ENOSPC", 0}),
    ByName());

// SIGPIPE and SIGXFSZ are left at their defaults, so a pipeline like
// `declination | head` or a shell's `ulimit -f` ends the program the usual
// way, by the signal and without a message.
struct SignalEnding {
    const char *name;
    Invocation inv;
    int signal;
    std::size_t kept;  // bytes of the table that reach standard output
};

class WriteErrorSignal : public testing::TestWithParam<SignalEnding> {};

TEST_P(WriteErrorSignal, EndsTheProgramQuietly)
{
    const Result r = run(GetParam().inv);
    EXPECT_TRUE(r.killed_by(GetParam().signal)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(printed(r, expected_table.substr(0, GetParam().kept)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteErrorSignal,
    testing::Values(SignalEnding{"ReaderGone", writing_to(Out::BrokenPipe), SIGPIPE, 0},
                    SignalEnding{"FileSizeLimit", over_file_size_limit({}), SIGXFSZ, 4096}),
    ByName());

} // namespace
} // namespace suite
