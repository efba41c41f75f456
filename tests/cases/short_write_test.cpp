// Short and interrupted writes: a write of the table cut short, by a stop
// signal while the program is blocked on a small, full output (a one-page
// pipe, or a Unix socket with the smallest send buffer), is continued from
// where it stopped, so the whole table arrives once.  A program that ends
// before it has filled the output fails the case at once.  The cases watch
// the program's state in /proc, and skip without it, by the rule of
// cases.h; and a case skips where its smallest output holds the whole
// table, as the pipe does with pages of 16 or 64 KiB.  A write interrupted
// by a signal before it wrote anything is made again, and once the one
// made again has taken the table, that is success (InterruptedWrite; a
// tracer, tracer.h, interrupts it, and the case skips where none can).

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>

#include "harness/cases.h"

namespace suite {
namespace {

// GoogleTest prints each case by its name (cases.h).
using suite::operator<<;

// A write cut short is continued from where it stopped.
struct ShortWriteCase {
    const char *name;
    Out out;
};

class ShortWrite : public testing::TestWithParam<ShortWriteCase> {};

TEST_P(ShortWrite, RestIsWrittenFromWhereItStopped)
{
    // The table does not fit in the small output, which nobody reads yet,
    // so the program blocks inside write with it full.  A stop signal then
    // ends that write early, having written what fits; once continued and
    // read, the program must write the rest, from there on.  A program that
    // ends instead is seen to at once.
    if (access("/proc/self/stat", R_OK) != 0)
        SKIP_FOR_MISSING("no /proc (is it mounted?), so the program's state cannot be watched");
    const Out out_kind = GetParam().out;
    const std::size_t fits = small_capacity(out_kind);
    if (fits >= expected_table.size())
        GTEST_SKIP() << holds_whole_table(out_kind, fits);
    bool ended_early = false;
    bool stopped_in_write = false;
    const Result r = run(writing_to(out_kind), [&](pid_t pid, int out) {
        const bool full = wait_until([&] {
            int queued = 0;
            ended_early = has_ended(pid);
            return ended_early || (ioctl(out, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) == fits &&
                                   process_state(pid) == 'S');
        });
        if (!full || ended_early)
            return;
        kill(pid, SIGSTOP);
        stopped_in_write = wait_until([&] { return process_state(pid) == 'T' || has_ended(pid); }) &&
                           !has_ended(pid);
        kill(pid, SIGCONT);
    });
    if (ended_early)
        ADD_FAILURE() << "the program ended before it had filled the output, " << fits << " bytes";
    else
        EXPECT_TRUE(stopped_in_write) << "the program did not block on the full output, " << fits << " bytes";
    EXPECT_TRUE(printed_the_table(r));
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortWrite,
                         testing::Values(ShortWriteCase{"SmallPipe", Out::SmallPipe},
                                         ShortWriteCase{"SmallSocket", Out::SmallSocket}),
                         ByName());

// The first write of the table fails with EINTR without doing anything, as
// a FUSE file system's may (a tracer, tracer.h), and the one made again
// takes the whole table: errno still says EINTR, but nothing failed.
TEST(InterruptedWrite, MadeAgainTakesTheRest)
{
    Unrun unrun;
    const Result r = tampered_run(invocation([](auto &i) {
                                      i.writes.traced = true;
                                      i.writes.fd = STDOUT_FILENO;
                                      i.writes.interrupt_first = true;
                                  }),
                                  unrun);
    SKIP_IF_UNRUN(unrun);
    EXPECT_EQ(r.traced.interrupted, 1u);
    EXPECT_TRUE(printed_the_table(r)) << "the table's first write was interrupted before it wrote anything, and "
                                      << "the one made again took the whole table: that is success";
}

} // namespace
} // namespace suite
