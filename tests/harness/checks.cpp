// The checks the cases share; see cases.h.

#include "cases.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <ios>
#include <sstream>

#include "syscalls.h"

namespace suite {

namespace {

// Where ACTUAL first differs from EXPECTED, by line: its number, and the
// line each has there.  Empty if they are the same.
std::string first_difference(const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return "";
    // The four-iterator mismatch stops at the end of the shorter text, so a text that is merely
    // cut short differs at its own end.
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto pos = static_cast<std::size_t>(at.first - actual.begin());
    // Everything before pos is the same in both texts, so a line start found in actual holds for
    // expected too. With "a\nbc\n" against "a\nbd\n", pos is 3, the search back from 2 finds the
    // line feed at 1, and start is 2. At pos 0, pos - 1 would wrap round and the whole text would
    // be searched.
    const std::size_t start = pos == 0 ? 0 : actual.rfind('\n', pos - 1) + 1;  // npos + 1 is 0
    const auto line_at = [start](const std::string &text) {
        // A text that ends just where the differing line starts has no such line: "a\n" against
        // "a\nb\n" gives start 2, the size of the first.
        if (start >= text.size())
            return std::string("nothing (it ends there)");
        const std::size_t end = text.find('\n', start);
        // The line feed stays in the quoted line, so that a last line lacking only its line feed
        // shows the difference.
        return testing::PrintToString(text.substr(start, end == std::string::npos ? end : end + 1 - start));
    };
    const auto line = std::count(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(pos), '\n') + 1;
    return "line " + std::to_string(line) + " differs (" + std::to_string(actual.size()) + " bytes, " + std::to_string(expected.size()) +
           " expected):\n  expected: " + line_at(expected) + "\n    actual: " + line_at(actual);
}

} // namespace

testing::AssertionResult printed(const Result &r, const std::string &wanted)
{
    const std::string difference = first_difference(r.out, wanted);
    if (difference.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "standard output: " << difference;
}

// Whether R is a run that did its whole work: status 0, nothing on standard
// error, the whole table on standard output.
testing::AssertionResult printed_the_table(const Result &r)
{
    // Faults are gathered, not returned at the first, so that one failure shows the status, the
    // error output and the table together.
    std::vector<std::string> wrong;
    if (!r.exited_with(0))
        wrong.push_back("the program " + testing::PrintToString(r) + ", not with status 0");
    if (!r.err.empty())
        wrong.push_back("standard error: " + testing::PrintToString(r.err));
    if (const auto table = printed(r, expected_table); !table)
        wrong.push_back(table.message());
    if (wrong.empty())
        return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    for (std::size_t i = 0; i < wrong.size(); ++i)
        failure << (i ? "\n" : "") << wrong[i];
    return failure;
}

Result tampered_run(const Invocation &inv, Unrun &unrun)
{
    unrun = {};
    if (inv.refused.call != Refusal::none && native_abi.audit_arch == 0) {
        unrun.why = "no seccomp filter for this machine's system calls in the test suite";
        return {};
    }
    if (inv.writes.traced && !can_trace_writes) {
        unrun.why = "the test suite knows no register layout for tracing this machine's system calls";
        return {};
    }
    Result r = run(inv);
    const TracedWrites &t = r.traced;
    // What arrived from the traced descriptor, to hold against the tracer's count of writes below.
    const std::string &received = inv.writes.fd == STDOUT_FILENO ? r.out : r.err;
    std::ostringstream why;
    // Other failures to start, such as one at exec, leave why empty: the case goes on, and its own
    // checks meet a Result that never started.
    if (r.unstarted == Unstarted::seccomp) {
        why << "seccomp filters cannot be installed here (a kernel without seccomp, or a policy that forbids "
            << "them), so the refused call cannot be made: " << r.why_unstarted;
        // SKIP_IF_UNRUN turns this into a failure under --require-all.
        unrun.missing = true;
    } else if (r.unstarted == Unstarted::ptrace) {
        why << "the program cannot be traced here (kernel.yama.ptrace_scope, a seccomp policy, or a tracer "
            << "already attached): " << r.why_unstarted;
    } else if (inv.writes.traced && t.unknown_arch != 0) {
        why << "the program makes system calls of an architecture (AUDIT_ARCH_* " << std::hex << std::showbase
            << t.unknown_arch << ") whose registers the tracer does not know";
    } else if (inv.writes.traced && t.writes == 0 && !received.empty()) {
        why << "the tracer saw no write to file descriptor " << inv.writes.fd << ", yet it received "
            << testing::PrintToString(received) << ": is the program started as another process, by a launcher?";
    }
    unrun.why = why.str();
    return r;
}

// A final line feed adds no empty line, and a last line without one is kept: "a\n\nb" gives "a",
// an empty line and "b". An empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace suite
