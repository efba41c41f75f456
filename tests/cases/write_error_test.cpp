// Write errors and signals: a table that cannot be written is reported in
// one line with the system's reason and status 1, or, where SIGPIPE or
// SIGXFSZ is left at its default, ends the program by that signal without
// a message; either way, what reaches standard output is the start of the
// table, nothing more.  The expected reasons come from the program's C
// library, not from the suite, its longest one and errno 256's included:
// tests/error_texts, built and linked as the program is and run as it is
// (under the emulator in a cross build), prints each one's number and
// text, the fixture test
// ProcessSuite.ErrorTexts saves them and the suite reads them (main.cpp),
// so that a musl build expects musl's "I/O error" where glibc's says
// "Input/output error".
//
// Where no device here fails as a case needs, a seccomp filter (seccomp.h)
// that the suite installs in the child makes the program's write return 0
// or fail, or its close fail, with the case's errno value; where no filter
// can be installed, those cases skip, by the rule of cases.h.  A tracer
// (tracer.h) interrupts the first write of one case and makes the others
// take nothing.  The cases whose writes take nothing after an interrupted
// call are faults in sequence: errno still holds EINTR, and a program that
// read it would make the write again for ever; they run at the short time
// limit (suite.h), and a program still running then is killed and its case
// fails, saying it hung.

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

// What of the table reaches standard output.
enum class Kept {
    nothing,
    file_size_limit,  // as much as the invocation's file size limit lets through
    what_fits,        // all that a small output holds (small_capacity)
    whole_table,
};

// The bytes of the table that KEPT stands for in a run of INV.
std::size_t bytes_kept(Kept kept, const Invocation &inv)
{
    switch (kept) {
    case Kept::nothing: return 0;
    case Kept::file_size_limit: return static_cast<std::size_t>(inv.file_size_limit);
    case Kept::what_fits: return small_capacity(inv.out);
    case Kept::whole_table: break;
    }
    return expected_table.size();
}

// A table that cannot be written is reported once, with the system's
// reason, and the exit status says so; what was written before the error
// is the start of the table, nothing more.
struct WriteFailure {
    const char *name;
    Invocation inv;      // how the table fails
    const char *reason;  // the name of the errno value reported, in the error texts: "ENOSPC"
    Kept kept;
    // A call on standard output that fails with the reason's own errno
    // value, as the error texts number it: for a reason that the suite
    // knows only from them, such as the longest.  Refusal::none: only what
    // INV says.
    Refusal::Call fails_with_the_reason = Refusal::none;
};

class WriteError : public testing::TestWithParam<WriteFailure> {};

// Why the suite cannot make a call fail with an errno value as the
// program's C library numbers it: the program numbers its errors otherwise
// than this machine (MIPS does), and the emulator turns this machine's
// numbers into the program's by their names.  Empty if it can.
std::string numbered_otherwise()
{
    for (const auto &e : error_texts) {
        const char *here = strerrorname_np(e.second.number);
        if (e.first != "longest" && e.first != "beyond255" && (!here || e.first != here))
            return "the program's C library numbers " + e.first + " " + std::to_string(e.second.number) +
                   ", which is " + (here ? here : "no error") + " here, so a call made to fail here with the " +
                   "program's number would fail with another error";
    }
    return "";
}

TEST_P(WriteError, ReportedOnStderrWithStatus1)
{
    const WriteFailure &c = GetParam();
    Invocation inv = c.inv;
    const auto reason = error_texts.find(c.reason);
    ASSERT_NE(reason, error_texts.end()) << "the error texts give none for " << c.reason;
    if (c.fails_with_the_reason != Refusal::none) {
        if (const std::string why = numbered_otherwise(); !why.empty())
            GTEST_SKIP() << why;
        inv.refused = {c.fails_with_the_reason, reason->second.number};
    }
    const std::size_t kept = bytes_kept(c.kept, inv);
    if (c.kept == Kept::what_fits && kept >= expected_table.size())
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
        WriteFailure{"DiskFull", writing_to(Out::DevFull), "ENOSPC", Kept::nothing},
        WriteFailure{"UnconnectedSocket", writing_to(Out::Unconnected), "ENOTCONN", Kept::nothing},
        WriteFailure{"StdoutClosed", writing_to(Out::Closed), "EBADF", Kept::nothing},
        WriteFailure{"ReaderGoneSigpipeIgnored", writing_to(Out::BrokenPipe, {SIGPIPE}), "EPIPE", Kept::nothing},
        WriteFailure{"ReaderGoneSigpipeBlocked", invocation([](auto &i) {
                         i.out = Out::BrokenPipe;
                         // push_back, not "= {SIGPIPE}": g++ 12 at -O2 and above
                         // warns wrongly of an out-of-bounds copy
                         // (-Warray-bounds) for assigning a one-element list.
                         i.blocked_signals.push_back(SIGPIPE);
                     }),
                     "EPIPE", Kept::nothing},
        // A write that takes nothing must not be retried for ever.
        WriteFailure{"WriteTakesNothing", invocation([](auto &i) {
                         i.refused = {Refusal::write, 0};
                         i.time_limit = short_limit;
                     }),
                     "ENOSPC", Kept::nothing},
        WriteFailure{"FileSizeLimitSigxfszIgnored", over_file_size_limit({SIGXFSZ}), "EFBIG", Kept::file_size_limit},
        WriteFailure{"FileSizeLimitSigxfszBlocked", over_file_size_limit({}, {SIGXFSZ}), "EFBIG",
                     Kept::file_size_limit},
        WriteFailure{"NonBlockingFullPipe", full_nonblocking(Out::SmallPipe), "EAGAIN",
                     Kept::what_fits},
        WriteFailure{"NonBlockingFullSocket", full_nonblocking(Out::SmallSocket),
                     "EAGAIN", Kept::what_fits},
        // Every byte written, but the device reports the failure only when
        // the file is closed, as NFS and some FUSE file systems do.
        WriteFailure{"CloseFailsWithEio", close_fails(EIO), "EIO", Kept::whole_table},
        WriteFailure{"CloseFailsWithEdquot", close_fails(EDQUOT), "EDQUOT", Kept::whole_table},
        // A close interrupted by a signal leaves it unknown whether the
        // data was kept (a FUSE file's flush, say): a failure, not success,
        // on musl too, whose close() returns 0 when the call fails so.
        WriteFailure{"CloseInterrupted", close_fails(EINTR), "EINTR", Kept::whole_table},
        // Reasons among the longest the C library has, which must arrive
        // whole: a FUSE file system may fail a write with EOVERFLOW ("Value
        // too large for defined data type" in glibc) or a flush with
        // ESHUTDOWN ("Cannot send after transport endpoint shutdown").
        WriteFailure{"WriteFailsWithEoverflow", write_fails(EOVERFLOW), "EOVERFLOW", Kept::nothing},
        WriteFailure{"CloseFailsWithEshutdown", close_fails(ESHUTDOWN), "ESHUTDOWN", Kept::whole_table},
        // The longest text the C library has for any errno value the
        // kernel can return, 1 to 4095: glibc's EILSEQ, musl's
        // EAFNOSUPPORT.  The refused call fails with the program's number
        // for it, and so skips where the program numbers its errors
        // otherwise than this machine (numbered_otherwise).
        WriteFailure{"WriteFailsWithTheLongestReason", {}, "longest", Kept::nothing, Refusal::write},
        WriteFailure{"CloseFailsWithTheLongestReason", {}, "longest", Kept::whole_table, Refusal::close},
        // The first errno value past a byte's, 256, which the C library
        // names although no header does: a program that kept the reason in
        // a char would take it for 0, success, and one whose text of it
        // were a null pointer would crash.
        WriteFailure{"WriteFailsWithErrno256", {}, "beyond255", Kept::nothing, Refusal::write},
        WriteFailure{"CloseFailsWithErrno256", {}, "beyond255", Kept::whole_table, Refusal::close},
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
                     "ENOSPC", Kept::nothing}),
    ByName());

// SIGPIPE and SIGXFSZ are left at their defaults, so a pipeline like
// `declination | head` or a shell's `ulimit -f` ends the program the usual
// way, by the signal and without a message.
struct SignalEnding {
    const char *name;
    Invocation inv;
    int signal;
    Kept kept;
};

class WriteErrorSignal : public testing::TestWithParam<SignalEnding> {};

TEST_P(WriteErrorSignal, EndsTheProgramQuietly)
{
    const Result r = run(GetParam().inv);
    EXPECT_TRUE(r.killed_by(GetParam().signal)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(printed(r, expected_table.substr(0, bytes_kept(GetParam().kept, GetParam().inv))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteErrorSignal,
    testing::Values(SignalEnding{"ReaderGone", writing_to(Out::BrokenPipe), SIGPIPE, Kept::nothing},
                    SignalEnding{"FileSizeLimit", over_file_size_limit({}), SIGXFSZ, Kept::file_size_limit}),
    ByName());

} // namespace
} // namespace suite
