// Starting the program: what a run is set up with (Invocation: its
// arguments, environment, standard streams, signals, limits, the system
// calls refused to it and the tampering with its writes), what it gave
// (Result: its output, its error output, how it ended, what a tracer saw),
// and spawn and run, the one place the suite starts a process.  Also the
// watching of a child that runs: its state in /proc, whether it has ended.

#ifndef DECLINATION_TEST_SPAWN_H
#define DECLINATION_TEST_SPAWN_H

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "suite.h"

namespace suite {

enum class Out {
    Pipe,         // a pipe the test reads
    SmallPipe,    // the same pipe, shrunk to one page
    SmallSocket,  // a Unix stream socket with the smallest send buffer there is
    Unconnected,  // a Unix stream socket connected to nothing
    DevFull,      // /dev/full
    Closed,       // no standard output at all
    BrokenPipe,   // a pipe whose reader is gone
    File,         // a fresh regular file, read back after the run
};

enum class In {
    DevNull,    // /dev/null
    Closed,     // no standard input at all
    NeverEnds,  // a pipe the test holds open, silent, until the program has ended
};

// A system call on standard output that a seccomp filter makes fail, as a
// file system that the test cannot set up would.
struct Refusal {
    enum Call { none, write, close } call = none;  // on file descriptor 1
    // The errno it fails with; 0 makes it return 0.  The filter acts on
    // the calls the kernel sees, so the number is this machine's: an
    // emulator turns it into the program's own.
    int error = 0;
};

// What a tracer (ptrace) does to the program's writes to one descriptor.
struct Tampering {
    // What each write takes, but an interrupted first one: what it would
    // untouched, one byte at most, or no bytes, as if its count were 0.
    enum class Takes { as_it_would, one_byte, nothing };
    bool traced = false;              // trace them at all
    bool interrupt_first = false;     // the first fails with EINTR without doing anything
    Takes takes = Takes::as_it_would;
    int fd = STDERR_FILENO;           // the descriptor whose writes these are
};

// This process's environment, which an invocation starts from.
std::vector<std::string> our_environment();

struct Invocation {
    std::vector<std::string> args;               // after the program name
    std::vector<std::string> env = our_environment();
    Out out = Out::Pipe;
    bool out_nonblocking = false;                // O_NONBLOCK on the program's end of it
    bool out_read_after_exit = false;            // nobody reads it while the program runs
    In in = In::DevNull;
    std::vector<int> ignored_signals;            // SIG_IGN in the program
    std::vector<int> blocked_signals;            // in the signal mask it starts with
    rlim_t file_size_limit = RLIM_INFINITY;      // RLIMIT_FSIZE, bytes
    rlim_t stack_limit = RLIM_INFINITY;          // RLIMIT_STACK, bytes; RLIM_INFINITY: the suite's own
    bool fixed_addresses = false;                // no address space randomization (ADDR_NO_RANDOMIZE)
    Refusal refused;
    Tampering writes;                            // by a tracer, standard error's unless it says
    int fd3 = -1;                                // open in the program as file descriptor 3
    std::chrono::seconds time_limit = run_limit;
};

// An ordinary invocation, changed as SET_UP says.
Invocation invocation(const std::function<void(Invocation &)> &set_up);

// An ordinary invocation writing to OUT, with IGNORED_SIGNALS ignored.
Invocation writing_to(Out out, std::vector<int> ignored_signals = {});

// An ordinary invocation whose every write, or whose close, of standard
// output fails with ERROR (a Refusal).
Invocation write_fails(int error);
Invocation close_fails(int error);

// The step at which the child could not go on to become the program.
enum class Unstarted {
    no,       // it did: the program ran
    setup,    // its standard streams, signals or limits
    seccomp,  // the seccomp filter of a Refusal could not be installed
    ptrace,   // it could not ask to be traced
    personality,  // it could not turn off address space randomization
    exec,     // the program could not be started
};

// What a tracer saw of the writes to the descriptor it tampers with.
struct TracedWrites {
    std::size_t writes = 0;          // writes to it seen
    std::size_t interrupted = 0;     // of them, made to fail with EINTR
    std::size_t bytes = 0;           // bytes those writes took
    std::string offered;             // the bytes the last of them was given, whatever it took
    std::uint32_t unknown_arch = 0;  // AUDIT_ARCH_* of calls the tracer cannot read, if any
};

struct Result {
    std::string out;
    std::string err;
    int status = 0;          // as from waitpid
    std::chrono::seconds limit{};
    bool timed_out = false;  // killed for outliving its limit
    bool gave_up = false;    // its pipes were still open grace_after_kill later
    Unstarted unstarted = Unstarted::no;
    std::string why_unstarted;  // "WHAT: REASON" of that step
    TracedWrites traced;

    bool exited_with(int code) const
    {
        return unstarted == Unstarted::no && !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == code;
    }
    bool killed_by(int sig) const
    {
        return unstarted == Unstarted::no && !timed_out && WIFSIGNALED(status) && WTERMSIG(status) == sig;
    }
};

std::ostream &operator<<(std::ostream &os, const Result &r);

// ENV without the variables NAMES start with.
std::vector<std::string> environment_without(std::vector<std::string> env,
                                             const std::vector<std::string> &names);

// Start ARGV as the invocation says.  WHILE_RUNNING, if given, is called
// with the child's pid and the read end of its standard output before that
// output is collected.  Returns what the child wrote on its standard output
// and standard error, and how it ended.  The one place the tests start a
// process.
Result spawn(std::vector<std::string> argv, const Invocation &inv,
             const std::function<void(pid_t, int)> &while_running = {});

// Runs the program, the command the suite was given, as INV says, with its
// arguments; see spawn.
Result run(Invocation inv, const std::function<void(pid_t, int)> &while_running = {});

// The state letter of a process in /proc (R, S, T, ...), or 0 if it is gone.
char process_state(pid_t pid);

// Whether the child PID has ended, and waits only to be reaped (a zombie,
// whose state is not that of a running process), leaving that to spawn.
bool has_ended(pid_t pid);

// Poll CONDITION every millisecond until it holds; false after run_limit.
bool wait_until(const std::function<bool()> &condition);

} // namespace suite

#endif
