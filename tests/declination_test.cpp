// Process-level tests for declination: each test starts the program, with
// its standard streams, arguments, environment, limits and system calls set
// up as the case says, and checks what it wrote and how it ended.
//
// Usage: declination_test [gtest options] [--require-all] [--locales DIR] ERROR_TEXTS EXPECTED_TABLE COMMAND...
// COMMAND is the program, possibly behind a launcher such as valgrind or
// qemu-user; its first word is looked up in PATH.  ERROR_TEXTS is what
// tests/error_texts, built and run as the program is, printed: the C
// library's text of each error the program may report.  With --require-all,
// a case that needs a tool or file this machine lacks fails instead of being
// skipped.  With --locales, the locales the cases build go to DIR, where
// other runs of the suite that are given it find them: CTest runs each case
// as a process of its own, and clears DIR before and after.

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string expected_table;        // the independently derived table
std::vector<std::string> command;  // how to start the program
bool require_all = false;          // --require-all: no skipping for a missing tool
std::string shared_locales;        // --locales: where the suite's processes share the locales built

// The program's C library's strerror text of each errno value, by name:
// "EIO" is "Input/output error" with glibc, "I/O error" with musl.
std::map<std::string, std::string> error_texts;

// Skips the case for want of a tool or file on this machine, or fails it
// with the same reason under --require-all.  Skips for facts about the
// program or the machine itself stay plain GTEST_SKIP.
#define SKIP_FOR_MISSING(reason)          \
    do {                                  \
        const std::string why = (reason); \
        if (require_all)                  \
            FAIL() << why;                \
        GTEST_SKIP() << why;              \
    } while (0)

// How long one run of the program may take, launcher included, before it
// is killed and the case fails.  A correct run takes well under a second,
// a few seconds under valgrind.
constexpr auto run_limit = std::chrono::seconds(60);
// The limit for cases where a wrong program waits for ever instead of
// failing (reading an input that never ends, retrying a full output), so
// that it fails the case promptly; still several runs under valgrind.
constexpr auto short_limit = std::chrono::seconds(10);
// How long the program's pipes may stay open once it has been killed at its
// limit (a process it started may hold them) before the test stops reading.
constexpr auto grace_after_kill = std::chrono::seconds(5);

// A small pipe asks for this size, one page on most machines; the kernel
// rounds it up to a page of its own, 16 or 64 KiB on some.
constexpr int small_pipe_request = 4096;

// The cases of every parameterised suite are structs whose first member,
// name, names the case: in the test's name, and wherever GoogleTest prints
// the parameter.
struct ByName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};

template <class Case>
auto operator<<(std::ostream &os, const Case &c) -> decltype(os << c.name)
{
    return os << c.name;
}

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

// What a tracer (ptrace) does to the program's writes to standard error.
struct Tampering {
    bool traced = false;           // trace them at all
    bool one_byte = false;         // each takes one byte at most
    bool interrupt_first = false;  // the first fails with EINTR without doing anything
};

std::vector<std::string> our_environment()
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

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
    Refusal refused;
    Tampering stderr_writes;
    int fd3 = -1;                                // open in the program as file descriptor 3
    std::chrono::seconds time_limit = run_limit;
};

// An ordinary invocation, changed as SET_UP says.
Invocation invocation(const std::function<void(Invocation &)> &set_up)
{
    Invocation inv;
    set_up(inv);
    return inv;
}

// The step at which the child could not go on to become the program.
enum class Unstarted {
    no,       // it did: the program ran
    setup,    // its standard streams, signals or limits
    seccomp,  // the seccomp filter of a Refusal could not be installed
    ptrace,   // it could not ask to be traced
    exec,     // the program could not be started
};

// What a tracer saw of the writes to standard error.
struct TracedWrites {
    std::size_t writes = 0;          // writes to standard error seen
    std::size_t interrupted = 0;     // of them, made to fail with EINTR
    std::size_t bytes = 0;           // bytes those writes took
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

std::ostream &operator<<(std::ostream &os, const Result &r)
{
    if (r.unstarted != Unstarted::no)
        return os << "never started: " << r.why_unstarted;
    if (r.timed_out && r.gave_up)
        return os << "still running after " << r.limit.count() << " s, killed; its output was still open "
                  << grace_after_kill.count() << " s later (held by a process it started?), so the test stopped reading";
    if (r.timed_out)
        return os << "still running after " << r.limit.count() << " s, killed";
    if (WIFEXITED(r.status))
        return os << "exited with status " << WEXITSTATUS(r.status);
    if (WIFSIGNALED(r.status))
        return os << "killed by signal " << WTERMSIG(r.status) << " (" << strsignal(WTERMSIG(r.status)) << ")";
    return os << "wait status " << r.status;
}

std::string error_text(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Where ACTUAL first differs from EXPECTED, by line: its number, and the
// line each has there.  Empty if they are the same.
std::string first_difference(const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return "";
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const auto pos = static_cast<std::size_t>(at.first - actual.begin());
    const std::size_t start = pos == 0 ? 0 : actual.rfind('\n', pos - 1) + 1;  // npos + 1 is 0
    const auto line_at = [start](const std::string &text) {
        if (start >= text.size())
            return std::string("nothing (it ends there)");
        const std::size_t end = text.find('\n', start);
        return testing::PrintToString(text.substr(start, end == std::string::npos ? end : end + 1 - start));
    };
    const auto line = std::count(actual.begin(), actual.begin() + static_cast<std::ptrdiff_t>(pos), '\n') + 1;
    return "line " + std::to_string(line) + " differs (" + std::to_string(actual.size()) + " bytes, " + std::to_string(expected.size()) +
           " expected):\n  expected: " + line_at(expected) + "\n    actual: " + line_at(actual);
}

// Whether the output of R is WANTED, part of the table; if not, where it
// first differs.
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

std::vector<char *> c_strings(std::vector<std::string> &v)
{
    std::vector<char *> p;
    for (auto &s : v)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// ENV without the variables NAMES start with.
std::vector<std::string> environment_without(std::vector<std::string> env,
                                             const std::vector<std::string> &names)
{
    env.erase(std::remove_if(env.begin(), env.end(),
                             [&](const std::string &e) {
                                 return std::any_of(names.begin(), names.end(), [&](const std::string &n) {
                                     return e.rfind(n, 0) == 0;
                                 });
                             }),
              env.end());
    return env;
}

// A template for mkostemp or mkdtemp in the scratch directory: TMPDIR, as
// for other programs, or /tmp.
std::string scratch_template(const std::string &name)
{
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + ".XXXXXX";
}

// A fresh scratch file, open for reading and writing, already unlinked so
// that nothing is left behind: it is read back through the descriptor.
int scratch_file(const std::string &name)
{
    std::string path = scratch_template(name);
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(error_text("mkostemp " + path));
    unlink(path.c_str());
    return fd;
}

// Appends what FD gives to INTO until its end, and closes it.
void read_to_end(int fd, std::string &into)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            into.append(buf, static_cast<std::size_t>(n));
    close(fd);
}

// All that the scratch file FD holds, from its start; FD is closed.
std::string contents(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    read_to_end(fd, text);
    return text;
}

void make_pipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(error_text("pipe"));
}

// The two ends of a small output: the program writes to fds[1], the test
// reads fds[0].
void make_small(Out out, int fds[2])
{
    if (out == Out::SmallPipe) {
        make_pipe(fds);
        if (fcntl(fds[1], F_SETPIPE_SZ, small_pipe_request) < 0)
            throw std::runtime_error(error_text("F_SETPIPE_SZ"));
        return;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(error_text("socketpair"));
    const int smallest = 1;  // raised to the kernel's minimum
    if (setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest) != 0)
        throw std::runtime_error(error_text("SO_SNDBUF"));
}

// How much of the table a small output takes before writing blocks, or
// fails when non-blocking: the pipe's size as the kernel really made it, or
// what a socket set up the same way takes of the table.
std::size_t small_capacity(Out out)
{
    int fds[2];
    make_small(out, fds);
    ssize_t n = out == Out::SmallPipe ? fcntl(fds[1], F_GETPIPE_SZ) : -1;
    if (out == Out::SmallSocket && fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0)
        n = write(fds[1], expected_table.data(), expected_table.size());
    const std::string failed = error_text("measuring the small output");
    close(fds[0]);
    close(fds[1]);
    if (n < 0)
        throw std::runtime_error(failed);
    return static_cast<std::size_t>(n);
}

// Why a case that needs a small output cannot run here, if it holds FITS
// bytes, the whole table.
std::string holds_whole_table(Out out, std::size_t fits)
{
    return std::string(out == Out::SmallPipe ? "the smallest pipe" : "the smallest socket buffer") +
           " here holds " + std::to_string(fits) + " bytes (the page is " + std::to_string(getpagesize()) +
           " bytes), the whole table, so no write of it is cut short";
}

// The system calls that the seccomp filter refuses and the tracer watches,
// as numbered for an architecture's programs.
struct SyscallAbi {
    std::uint32_t audit_arch;  // 0: none, and the filter matches nothing
    std::uint32_t write, close;
};

// i386's numbers, which 32-bit ARM shares: the 32-bit programs that a
// 64-bit machine runs without an emulator, such as an i386 package
// installed on amd64.
constexpr SyscallAbi i386_numbers = {AUDIT_ARCH_I386, 4, 6};

// For each machine the test suite knows: its own calls (native_abi), those
// of the 32-bit programs it runs (compat_abi), and where a stopped tracee
// has a write's byte count and a system call's result, and how a call is
// skipped at its entry, for this machine's tracer.  audit_arch 0 where it
// has none, and the cases that need it skip; tracing where no registers
// are given.  A launcher or emulator (valgrind, qemu-user) runs in the
// program's process and makes the program's calls as its own, one for
// one, so they are filtered and traced the same way.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_X86_64, SYS_write, SYS_close};
constexpr SyscallAbi compat_abi = i386_numbers;
#define DECLINATION_TEST_TRACES_WRITES 1
// The count is the third argument, in rdx for an x86-64 and an i386
// program alike, so the tracer reads both.
constexpr bool traces_compat = true;
using Regs = user_regs_struct;
unsigned long long &count_register(Regs &r) { return r.rdx; }
unsigned long long &result_register(Regs &r) { return r.rax; }
bool get_regs(pid_t pid, Regs &r) { return ptrace(PTRACE_GETREGS, pid, nullptr, &r) == 0; }
bool set_regs(pid_t pid, Regs &r) { return ptrace(PTRACE_SETREGS, pid, nullptr, &r) == 0; }
// A call numbered -1 is skipped, and returns -ENOSYS.
bool skip_call(pid_t pid)
{
    Regs r;
    if (!get_regs(pid, r))
        return false;
    r.orig_rax = static_cast<unsigned long long>(-1);
    return set_regs(pid, r);
}
#elif defined(__aarch64__) && !defined(__ILP32__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_AARCH64, SYS_write, SYS_close};
constexpr SyscallAbi compat_abi = {AUDIT_ARCH_ARM, i386_numbers.write, i386_numbers.close};
#define DECLINATION_TEST_TRACES_WRITES 1
// An arm64 program's count is the third argument, x2; a 32-bit ARM one's
// registers are another set, which the tracer does not read.
constexpr bool traces_compat = false;
using Regs = user_regs_struct;
unsigned long long &count_register(Regs &r) { return r.regs[2]; }
unsigned long long &result_register(Regs &r) { return r.regs[0]; }
void *regset(int type) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(type)); }
bool get_regs(pid_t pid, Regs &r)
{
    iovec v = {&r, sizeof r};
    return ptrace(PTRACE_GETREGSET, pid, regset(NT_PRSTATUS), &v) == 0;
}
bool set_regs(pid_t pid, Regs &r)
{
    iovec v = {&r, sizeof r};
    return ptrace(PTRACE_SETREGSET, pid, regset(NT_PRSTATUS), &v) == 0;
}
// The call's number is a register set of its own; -1 skips the call.
bool skip_call(pid_t pid)
{
    int nr = -1;
    iovec v = {&nr, sizeof nr};
    return ptrace(PTRACE_SETREGSET, pid, regset(NT_ARM_SYSTEM_CALL), &v) == 0;
}
#elif defined(__i386__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_I386, SYS_write, SYS_close};
#elif defined(__arm__) && !defined(__ARMEB__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_ARM, SYS_write, SYS_close};
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr SyscallAbi native_abi = {AUDIT_ARCH_PPC64LE, SYS_write, SYS_close};
#elif defined(__s390x__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_S390X, SYS_write, SYS_close};
#elif defined(__riscv) && __riscv_xlen == 64
constexpr SyscallAbi native_abi = {AUDIT_ARCH_RISCV64, SYS_write, SYS_close};
#else
constexpr SyscallAbi native_abi = {0, 0, 0};
#endif

#ifdef DECLINATION_TEST_TRACES_WRITES
constexpr bool can_trace_writes = true;
#else
// No 32-bit programs but the machine's own, and no tracer.
constexpr SyscallAbi compat_abi = {0, 0, 0};
constexpr bool can_trace_writes = false;
constexpr bool traces_compat = false;
struct Regs {
    unsigned long long unused;
};
unsigned long long &count_register(Regs &r) { return r.unused; }
unsigned long long &result_register(Regs &r) { return r.unused; }
bool get_regs(pid_t, Regs &) { return false; }
bool set_regs(pid_t, Regs &) { return false; }
bool skip_call(pid_t) { return false; }
#endif

// Whether the tracer can read the calls of programs of ARCH (AUDIT_ARCH_*).
bool tracer_knows(std::uint32_t arch)
{
    return can_trace_writes && (arch == native_abi.audit_arch || (traces_compat && arch == compat_abi.audit_arch));
}

// Whether the call at INFO's entry is a write, as numbered for its program.
bool is_write(const __ptrace_syscall_info &info)
{
    return (info.arch == native_abi.audit_arch && info.entry.nr == native_abi.write) ||
           (info.arch == compat_abi.audit_arch && info.entry.nr == compat_abi.write);
}

// Sets the register REG picks out in the stopped tracee PID to VALUE.
bool set_register(pid_t pid, unsigned long long &(*reg)(Regs &), unsigned long long value)
{
    Regs r;
    if (!get_regs(pid, r))
        return false;
    reg(r) = value;
    return set_regs(pid, r);
}

// In the child, between fork and exec: tell the test, on REPORT, at which
// STEP and why the child cannot go on, and give up.  Only
// async-signal-safe calls, but for strerror.
[[noreturn]] void child_failed(int report, Unstarted step, const char *what)
{
    const char code = static_cast<char>(step);
    const char *reason = std::strerror(errno);
    if (write(report, &code, 1) == 1)
        for (const char *s : {what, ": ", reason})
            if (write(report, s, std::strlen(s)) < 0)
                break;
    _exit(127);
}

// Make every REFUSED.call on standard output fail with REFUSED.error, or
// return 0 without doing anything for error 0; other calls are left alone.
// A launcher such as valgrind or qemu-user runs in the program's process
// and is filtered too; neither touches file descriptor 1 itself, so the
// call refused is the program's own.  False, with errno, if the filter
// cannot be installed.
bool install_refusal(const Refusal &refused, const char *&what)
{
    const auto nr = [&](const SyscallAbi &abi) {
        return refused.call == Refusal::write ? abi.write : abi.close;
    };
    // The low 32 bits of the first argument, the file descriptor.
    constexpr std::uint32_t fd_offset = offsetof(seccomp_data, args[0])
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                        + 4
#endif
        ;
    // Jumps count the instructions they skip.
    sock_filter filter[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_abi.audit_arch, 0, 2),  // 2, else 4
        /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr(native_abi), 3, 6),          // 7, else 10
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, compat_abi.audit_arch, 0, 5),  // 5, else 10
        /* 5 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr(compat_abi), 0, 3),          // 7, else 10
        /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, fd_offset),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),          // 9, else 10
        /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(refused.error) & SECCOMP_RET_DATA)),
        /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog = {static_cast<unsigned short>(std::size(filter)), filter};
    what = "prctl(PR_SET_NO_NEW_PRIVS)";
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    what = "prctl(PR_SET_SECCOMP)";
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// The tracer of a run whose writes to standard error are tampered with as
// TAMPERING says.  It is told of each stop of the tracee, resumes it, and
// counts what it saw; a failure of the tracing kills the tracee and is
// kept, to be thrown once the tracee has ended.
class Tracer {
public:
    Tracer(pid_t pid, const Tampering &tampering, TracedWrites &seen)
        : pid_(pid), tampering_(tampering), seen_(seen)
    {
    }

    void stopped(int status)
    {
        int deliver = 0;  // the signal to pass on as the tracee resumes
        if (first_) {
            // The stop at exec, to set the options at.
            first_ = false;
            const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
            if (ptrace(PTRACE_SETOPTIONS, pid_, nullptr, reinterpret_cast<void *>(options)) != 0)
                fault("PTRACE_SETOPTIONS");
        } else if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            system_call();
        } else if (status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP) {
            deliver = WSTOPSIG(status);  // a signal for the program
        }
        ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void *>(static_cast<long>(deliver)));
    }

    const std::string &failure() const { return failure_; }

private:
    void system_call()
    {
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) {
            fault("PTRACE_GET_SYSCALL_INFO (Linux 5.3 and later)");
        } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !tracer_knows(info.arch)) {
            seen_.unknown_arch = info.arch;
        } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && is_write(info) &&
                   static_cast<int>(info.entry.args[0]) == STDERR_FILENO) {
            ++seen_.writes;
            counting_ = true;
            if (tampering_.interrupt_first && seen_.interrupted == 0) {
                ++seen_.interrupted;
                skipped_ = skip_call(pid_);
                if (!skipped_)
                    fault("skipping the write");
            } else if (tampering_.one_byte && info.entry.args[2] > 1 && !set_register(pid_, count_register, 1)) {
                fault("cutting the write short");
            }
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && counting_) {
            counting_ = false;
            if (skipped_) {
                skipped_ = false;
                if (!set_register(pid_, result_register, static_cast<unsigned long long>(-EINTR)))
                    fault("setting EINTR");
            } else if (!info.exit.is_error) {
                seen_.bytes += static_cast<std::size_t>(info.exit.rval);
            }
        }
    }

    void fault(const std::string &what)
    {
        if (failure_.empty())
            failure_ = error_text(what);
        kill(pid_, SIGKILL);
    }

    pid_t pid_;
    Tampering tampering_;
    TracedWrites &seen_;
    bool first_ = true;      // the next stop is the one at exec
    bool skipped_ = false;   // the call at its entry was skipped, to fail with EINTR
    bool counting_ = false;  // the call at its entry is a write to standard error
    std::string failure_;
};

// SIGCHLD, blocked while a child runs and read from a signalfd instead, so
// that a change of the child's state (its end, or a stop for its tracer)
// wakes the test as the child's output does.
class ChildSignals {
public:
    ChildSignals()
    {
        sigemptyset(&chld_);
        sigaddset(&chld_, SIGCHLD);
        if (sigprocmask(SIG_BLOCK, &chld_, &old_) != 0)
            throw std::runtime_error(error_text("blocking SIGCHLD"));
        if ((fd_ = signalfd(-1, &chld_, SFD_NONBLOCK | SFD_CLOEXEC)) < 0) {
            const std::string failed = error_text("signalfd");
            sigprocmask(SIG_SETMASK, &old_, nullptr);
            throw std::runtime_error(failed);
        }
    }
    ChildSignals(const ChildSignals &) = delete;
    ChildSignals &operator=(const ChildSignals &) = delete;
    ~ChildSignals()
    {
        close(fd_);
        // A SIGCHLD still pending is discarded as the default action.
        sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
    int fd() const { return fd_; }
    void drain() const
    {
        signalfd_siginfo info;
        while (read(fd_, &info, sizeof info) > 0) {
        }
    }

private:
    sigset_t chld_, old_;
    int fd_ = -1;
};

// Start ARGV as the invocation says.  WHILE_RUNNING, if given, is called
// with the child's pid and the read end of its standard output before that
// output is collected.  Returns what the child wrote on its standard output
// and standard error, and how it ended.  The one place the tests start a
// process.
Result spawn(std::vector<std::string> argv, const Invocation &inv,
             const std::function<void(pid_t, int)> &while_running = {})
{
    std::vector<std::string> envv = inv.env;  // c_strings needs its own copy
    std::vector<char *> argp = c_strings(argv);
    std::vector<char *> envp = c_strings(envv);

    int in[2] = {-1, -1};  // NeverEnds: the program reads in[0], the test holds in[1]
    if (inv.in == In::NeverEnds)
        make_pipe(in);
    int out[2] = {-1, -1};
    int err[2];
    make_pipe(err);
    int report[2];  // the child's account of a step it could not take
    make_pipe(report);
    int target = -1;  // what becomes the child's standard output
    switch (inv.out) {
    case Out::Pipe:
    case Out::BrokenPipe:
        make_pipe(out);
        target = out[1];
        if (inv.out == Out::BrokenPipe) {
            close(out[0]);  // no reader, ever
            out[0] = -1;
        }
        break;
    case Out::SmallPipe:
    case Out::SmallSocket:
        make_small(inv.out, out);
        target = out[1];
        break;
    case Out::Unconnected:
        if ((target = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0)
            throw std::runtime_error(error_text("socket"));
        break;
    case Out::DevFull:
        if ((target = open("/dev/full", O_WRONLY | O_CLOEXEC)) < 0)
            throw std::runtime_error(error_text("/dev/full"));
        break;
    case Out::File: target = scratch_file("declination_test"); break;
    case Out::Closed: break;
    }
    // The open file description is the program's, shared with this copy.
    if (inv.out_nonblocking && fcntl(target, F_SETFL, fcntl(target, F_GETFL) | O_NONBLOCK) != 0)
        throw std::runtime_error(error_text("O_NONBLOCK"));

    const ChildSignals child_signals;
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(error_text("fork"));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec, but for the
        // messages of child_failed.
        //
        // The report goes above the descriptors set up below, which it may
        // have been given.
        const int said = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
        const auto failed = [said](const char *what) { child_failed(said, Unstarted::setup, what); };
        if (said < 0)
            _exit(127);
        // A process group of its own, so that a time limit ends whatever
        // the program or its launcher started too.
        setpgid(0, 0);
        if (dup2(err[1], STDERR_FILENO) < 0)
            failed("dup2 standard error");
        if (target < 0)
            close(STDOUT_FILENO);
        else if (dup2(target, STDOUT_FILENO) < 0)
            failed("dup2 standard output");
        switch (inv.in) {
        case In::Closed: close(STDIN_FILENO); break;
        case In::NeverEnds:
            if (dup2(in[0], STDIN_FILENO) < 0)
                failed("dup2 standard input");
            break;
        case In::DevNull: {
            const int null = open("/dev/null", O_RDONLY);
            if (null < 0)
                failed("open /dev/null");
            if (dup2(null, STDIN_FILENO) < 0)
                failed("dup2 standard input");
            close(null);
            break;
        }
        }
        // dup2 onto itself would leave close-on-exec set.
        if (inv.fd3 == 3 ? fcntl(3, F_SETFD, 0) != 0 : inv.fd3 >= 0 && dup2(inv.fd3, 3) < 0)
            failed("file descriptor 3");
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        for (int sig : inv.ignored_signals)
            signal(sig, SIG_IGN);
        sigset_t mask;
        sigemptyset(&mask);
        for (int sig : inv.blocked_signals)
            sigaddset(&mask, sig);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        // A program killed by SIGXFSZ would otherwise leave a core file
        // (valgrind a vgcore) in the test's directory.
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (inv.file_size_limit != RLIM_INFINITY) {
            const rlimit limit = {inv.file_size_limit, inv.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                failed("setrlimit RLIMIT_FSIZE");
        }
        const char *what = "";
        if (inv.refused.call != Refusal::none && !install_refusal(inv.refused, what))
            child_failed(said, Unstarted::seccomp, what);
        // The last step, so that the first stop its tracer sees is at exec.
        if (inv.stderr_writes.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            child_failed(said, Unstarted::ptrace, "PTRACE_TRACEME");
        execvpe(argp[0], argp.data(), envp.data());
        child_failed(said, Unstarted::exec, argp[0]);
    }
    setpgid(pid, pid);  // whichever of the two comes first; the other fails

    close(err[1]);
    close(report[1]);
    if (in[0] >= 0)
        close(in[0]);
    if (out[1] >= 0)
        close(out[1]);
    else if (target >= 0 && inv.out != Out::File)
        close(target);

    if (while_running)
        while_running(pid, out[0]);

    Result r;
    r.limit = inv.time_limit;
    Tracer tracer(pid, inv.stderr_writes, r.traced);
    auto deadline = std::chrono::steady_clock::now() + inv.time_limit;
    // The first time the deadline passes, the program and all it started are
    // killed, and the deadline moves grace_after_kill on; the second time,
    // the test gives up on the pipes.
    const auto deadline_passed = [&] {
        if (r.timed_out) {
            r.gave_up = true;
            return;
        }
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        r.timed_out = true;
        deadline = std::chrono::steady_clock::now() + grace_after_kill;
    };
    // Takes each change of the child's state so far; true once it has ended.
    bool ended = false;
    const auto take_changes = [&](int flags) {
        for (int status; !ended;) {
            const pid_t changed = waitpid(pid, &status, flags);
            if (changed == 0)
                return;
            if (changed < 0 && errno == EINTR)
                continue;
            if (changed < 0)
                throw std::runtime_error(error_text("waitpid"));
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                r.status = status;
                ended = true;
            } else {
                tracer.stopped(status);  // only a tracee reports its stops here
            }
        }
    };

    // Until the child has ended and closed its output, or the test has given
    // up on it: read its output, and take the changes of its state.  An
    // output read after the exit joins once the child has ended.
    std::vector<std::pair<int, std::string *>> streams = {{err[0], &r.err}};
    int after_exit = -1;  // the output read once the child has ended
    if (inv.out_read_after_exit)
        after_exit = out[0];
    else
        streams.push_back({out[0], &r.out});
    for (;;) {
        take_changes(WNOHANG);
        if (ended && after_exit >= 0) {
            streams.push_back({after_exit, &r.out});
            after_exit = -1;
        }
        std::vector<pollfd> fds = {{child_signals.fd(), POLLIN, 0}};
        for (const auto &s : streams)
            if (s.first >= 0)
                fds.push_back({s.first, POLLIN, 0});
        if ((ended && fds.size() == 1) || r.gave_up)
            break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            deadline_passed();
            continue;
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            throw std::runtime_error(error_text("poll"));
        child_signals.drain();
        for (auto &s : streams) {
            const auto ready = std::find_if(fds.begin() + 1, fds.end(), [&](const pollfd &p) {
                return p.fd == s.first && p.revents != 0;
            });
            if (s.first < 0 || ready == fds.end())
                continue;
            char buf[4096];
            const ssize_t n = read(s.first, buf, sizeof buf);
            if (n > 0) {
                s.second->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(s.first);
                s.first = -1;
            }
        }
    }
    for (const auto &s : streams)
        if (s.first >= 0)
            close(s.first);
    if (after_exit >= 0)
        close(after_exit);
    take_changes(0);  // killed, if the test gave up on it
    if (in[1] >= 0)
        close(in[1]);

    // The child wrote its report before it ended, or closed it at exec.
    std::string said;
    read_to_end(report[0], said);
    if (!said.empty()) {
        r.unstarted = static_cast<Unstarted>(said[0]);
        r.why_unstarted = said.substr(1);
    }
    if (inv.out == Out::File)
        r.out = contents(target);
    if (!tracer.failure().empty())
        throw std::runtime_error(tracer.failure());
    return r;
}

// What the ELF headers of the file at PATH say, all zero if it is no ELF file.
struct Elf {
    bool big_endian = false;
    unsigned machine = 0;     // e_machine
    std::string interpreter;  // PT_INTERP of a 64-bit little-endian program; empty for a static one
};

Elf elf_of(const std::string &path)
{
    unsigned char h[64] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(h), 20) || std::memcmp(h, "\x7f" "ELF", 4) != 0)
        return {};
    const bool big = h[5] == 2;  // EI_DATA
    Elf elf{big, static_cast<unsigned>(big ? h[18] << 8 | h[19] : h[19] << 8 | h[18]), {}};
    if (h[4] != 2 || big || !in.read(reinterpret_cast<char *>(h + 20), sizeof h - 20))  // ELFCLASS64
        return elf;
    // The dynamic loader the program names, which binds its symbols when it
    // starts; a static program, PIE or not, has none.
    const auto field = [](const unsigned char *p, int bytes) {
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | p[i];
        return v;
    };
    const std::uint64_t phoff = field(h + 32, 8), phentsize = field(h + 54, 2), phnum = field(h + 56, 2);
    for (std::uint64_t i = 0; i < phnum; ++i) {
        unsigned char ph[56];  // Elf64_Phdr
        in.seekg(static_cast<std::streamoff>(phoff + i * phentsize));
        if (!in.read(reinterpret_cast<char *>(ph), sizeof ph) || field(ph, 4) != 3)  // PT_INTERP
            continue;
        std::string name(field(ph + 32, 8), '\0');  // p_filesz, the terminating 0 included
        in.seekg(static_cast<std::streamoff>(field(ph + 8, 8)));  // p_offset
        if (in.read(name.data(), static_cast<std::streamsize>(name.size())))
            elf.interpreter = name.substr(0, name.find('\0'));
        break;
    }
    return elf;
}

// Whether the program is of another architecture or byte order than this
// test suite: one run by an emulator, or a 32-bit one.
bool foreign_program()
{
    static const bool foreign = [] {
        const Elf program = elf_of(command.back());
        const Elf self = elf_of("/proc/self/exe");
        return program.machine != 0 && (program.machine != self.machine || program.big_endian != self.big_endian);
    }();
    return foreign;
}

Result run(Invocation inv, const std::function<void(pid_t, int)> &while_running = {})
{
    // A library preloaded from the test's own environment (libfaketime,
    // say) is no part of what the program is run with: it opens files at
    // start-up, and the first would take the place of a standard stream the
    // program is meant to be without; and a program of another architecture
    // cannot load it, and its dynamic loader says so on standard error.  A
    // launcher still adds its own preloads for the program.
    // A traced run counts the writes of the whole process, a preloaded
    // library's too.
    if (inv.in == In::Closed || inv.out == Out::Closed || inv.stderr_writes.traced || foreign_program())
        inv.env = environment_without(inv.env, {"LD_PRELOAD="});
    // A sanitizer's leak check stops the program's threads with ptrace at
    // exit, which it cannot while the test's tracer holds it, and then
    // writes its complaint to standard error: a sanitized program is
    // checked for leaks by the untraced runs.
    if (inv.stderr_writes.traced) {
        for (const char *sanitizer : {"ASAN_OPTIONS=", "LSAN_OPTIONS="}) {
            const auto set = std::find_if(inv.env.begin(), inv.env.end(),
                                          [&](const std::string &e) { return e.rfind(sanitizer, 0) == 0; });
            if (set == inv.env.end())
                inv.env.push_back(std::string(sanitizer) + "detect_leaks=0");
            else
                *set += ":detect_leaks=0";
        }
    }
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), inv.args.begin(), inv.args.end());
    return spawn(argv, inv, while_running);
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One run with nothing unusual: the whole table, byte for byte.  Where it
// is wrong, the days that tell most are named too: the turning points and
// sign changes of the curve, as published for the 6.28 turn and the
// single-precision value, and what a wrong value there means.
TEST(Table, IsTheExpectedTableByteForByte)
{
    const Result r = run({});
    EXPECT_TRUE(printed_the_table(r));
    EXPECT_EQ(r.out.size(), 5448u);
    const struct {
        int day;
        const char *value;
        const char *meaning;
    } telling[] = {
        {1, "-23.022791", "the first line; the double product would print -23.022790"},
        {81, "-0.074695", "the last negative value before the March sign change"},
        {82, "0.328762", "the first positive value"},
        {172, "23.449196", "the largest value"},
        {263, "0.313768", "the last positive value"},
        {264, "-0.089691", "the first negative value after the September sign change"},
        {355, "-23.449982", "the smallest value; the double product would print -23.449981"},
        {365, "-23.108854", "the last line"},
    };
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 365u);
    for (const auto &t : telling)
        EXPECT_EQ(lines[static_cast<std::size_t>(t.day - 1)], std::to_string(t.day) + "  " + t.value)
            << "day " << t.day << ", " << t.meaning;
}

// Nothing the program could be handed changes what it prints.
struct InputCase {
    const char *name;
    Invocation inv;
};

class InputIgnored : public testing::TestWithParam<InputCase> {};

TEST_P(InputIgnored, SameTable)
{
    EXPECT_TRUE(printed_the_table(run(GetParam().inv)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputIgnored,
    testing::Values(
        InputCase{"OptionLikeArguments", invocation([](auto &i) { i.args = {"--help", "--version", "-n", "366"}; })},
        InputCase{"OddArguments", invocation([](auto &i) { i.args = {"", "-", " 1", "\xff\xfe", "day 366"}; })},
        InputCase{"EmptyEnvironment", invocation([](auto &i) { i.env = {}; })},
        InputCase{"StdinClosed", invocation([](auto &i) { i.in = In::Closed; })},
        // A program that read its input to the end would wait for ever.
        InputCase{"StdinNeverEnds", invocation([](auto &i) {
                      i.in = In::NeverEnds;
                      i.time_limit = short_limit;
                  })}),
    ByName());

// Locales whose decimal separator is a comma, built for the test from the
// system's locale sources, so that a program that followed the locale
// would print "-23,022791" and be caught.
struct LocaleCase {
    const char *name;
    const char *locale;    // built with localedef: LANGUAGE_TERRITORY.UTF-8
    const char *variable;  // set to the locale; LANG and LC_* are cleared
};

class LocaleIgnored : public testing::TestWithParam<LocaleCase> {
protected:
    // Each locale is built once in a run of the suite, when a case first
    // needs it, into one directory that all cases share: with --locales,
    // the one given, which the suite's processes share under a lock (and
    // each finds what another built), else a scratch one of this process.
    enum class Built { yes, missing, failed };  // missing: for want of a tool or file
    struct Outcome {
        Built built;
        std::string why;  // unless built
    };

    static Outcome build(const std::string &locale)
    {
        const std::string source = locale.substr(0, locale.find('.'));
        if (access(("/usr/share/i18n/locales/" + source).c_str(), R_OK) != 0)
            return {Built::missing, "no locale source /usr/share/i18n/locales/" + source +
                                        " (Debian package locales), so a locale-following program could not be told apart"};
        if (locpath.empty() && !shared_locales.empty()) {
            if (mkdir(shared_locales.c_str(), 0777) != 0 && errno != EEXIST)
                return {Built::failed, error_text("mkdir " + shared_locales)};
            locpath = shared_locales;
        } else if (locpath.empty()) {
            std::string dir = scratch_template("declination_locales");
            if (!mkdtemp(dir.data()))
                return {Built::failed, error_text("mkdtemp " + dir)};
            locpath = scratch_locpath = dir;
        }
        // One lock for each locale, so that different ones are built at once.
        const std::string lock_file = locpath + "/" + locale + ".lock";
        const int lock = open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) {
            const std::string failed = error_text("locking " + lock_file);
            if (lock >= 0)
                close(lock);
            return {Built::failed, failed};
        }
        Outcome outcome = {Built::yes, ""};
        if (access((locpath + "/" + locale + "/LC_NUMERIC").c_str(), F_OK) != 0)
            outcome = run_localedef(source, locale);
        close(lock);
        if (outcome.built != Built::yes)
            return outcome;
        // What the cases prove rests on the locale's decimal comma: one that
        // the C library could not read would leave a locale-following
        // program printing points.  The test's own reads it as the
        // program's, given LOCPATH.
        const char *before = std::getenv("LOCPATH");
        const std::string kept = before ? before : "";
        setenv("LOCPATH", locpath.c_str(), 1);
        const locale_t loaded = newlocale(LC_NUMERIC_MASK, locale.c_str(), locale_t{});
        const std::string point = loaded ? nl_langinfo_l(RADIXCHAR, loaded) : "";
        if (loaded)
            freelocale(loaded);
        if (before)
            setenv("LOCPATH", kept.c_str(), 1);
        else
            unsetenv("LOCPATH");
        if (point != ",")
            return {Built::failed, "the locale " + locale + " built in " + locpath +
                                       (loaded ? " has the decimal point \"" + point + "\", not a comma"
                                               : " cannot be loaded by the test's C library")};
        return {Built::yes, ""};
    }

    static Outcome run_localedef(const std::string &source, const std::string &locale)
    {
        const Result made = spawn({"localedef", "-i", source, "-f", "UTF-8", locpath + "/" + locale}, {});
        if (made.unstarted == Unstarted::exec)
            return {Built::missing, "cannot run localedef (Debian package libc-bin): " + made.why_unstarted};
        if (!made.exited_with(0))
            return {Built::failed, "localedef " + locale + " " + testing::PrintToString(made) + "\n" + made.err};
        return {Built::yes, ""};
    }

    static void TearDownTestSuite()
    {
        if (!scratch_locpath.empty())
            std::filesystem::remove_all(scratch_locpath);
        locpath.clear();
        scratch_locpath.clear();
        outcomes.clear();
    }

    void SetUp() override
    {
        // localedef writes this machine's byte order, and a C library of
        // the other one ignores such files, as if the locale were missing.
        if (elf_of(command.back()).big_endian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__))
            GTEST_SKIP() << command.back() << " has the other byte order, whose C library cannot read "
                         << "the locales built here";
        const std::string locale = GetParam().locale;
        auto made = outcomes.find(locale);
        if (made == outcomes.end())
            made = outcomes.emplace(locale, build(locale)).first;
        if (made->second.built == Built::missing)
            SKIP_FOR_MISSING(made->second.why);
        ASSERT_EQ(made->second.built, Built::yes) << made->second.why;
    }

    static std::string locpath;                       // where the locales are built
    static std::string scratch_locpath;               // locpath, if this process made it
    static std::map<std::string, Outcome> outcomes;  // of building each locale so far
};
std::string LocaleIgnored::locpath;
std::string LocaleIgnored::scratch_locpath;
std::map<std::string, LocaleIgnored::Outcome> LocaleIgnored::outcomes;

TEST_P(LocaleIgnored, SameTable)
{
    Invocation inv;
    inv.env = environment_without(inv.env, {"LANG=", "LC_", "LOCPATH=", "LANGUAGE="});
    inv.env.push_back("LOCPATH=" + locpath);
    inv.env.push_back(std::string(GetParam().variable) + "=" + GetParam().locale);
    EXPECT_TRUE(printed_the_table(run(inv)));
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleIgnored,
                         testing::Values(LocaleCase{"GermanLcAll", "de_DE.UTF-8", "LC_ALL"},
                                         LocaleCase{"GermanLang", "de_DE.UTF-8", "LANG"},
                                         LocaleCase{"FrenchLcNumeric", "fr_FR.UTF-8", "LC_NUMERIC"}),
                         ByName());

// glibc picks its sin when the program starts, from the processor's
// features; masking them with GLIBC_TUNABLES selects its other x86-64
// implementations, which must print the same digits.  An audit library for
// the dynamic loader, tests/sine_audit.cpp, reports which implementation
// the program's calls were bound to, so that each case also shows that its
// mask chose another one than the processor's own features do.  Those runs
// start the program itself: a launcher (valgrind) would load the audit
// library too.  Under a launcher, the masked table is checked once more
// through it.
struct SineCase {
    const char *name;
    const char *mask;
};

// A run of the program with the audit library, and what it reported.
struct AuditedRun {
    Result result;
    std::string sine;  // "OBJECT OFFSET" of each binding of sin
};

class SineCodePath : public testing::TestWithParam<SineCase> {
protected:
    void SetUp() override
    {
        const std::string &program = command.back();
        const Elf elf = elf_of(program);
        const std::string loader = elf.machine == 62 ? elf.interpreter : "";  // EM_X86_64
        if (loader.find("/ld-linux-x86-64.so") == std::string::npos)
            GTEST_SKIP() << program << " is not an x86-64 program that glibc's dynamic loader starts (its loader: '"
                         << loader << "'): glibc's alternative sines are x86-64's, and only that loader's choice "
                         << "can be watched";
#if defined(__x86_64__)
        // What the processor has, asked directly, whatever GLIBC_TUNABLES
        // says in this process.
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            GTEST_SKIP() << "the processor has no AVX2 and FMA, so the masks leave it the sine it has anyway";
#else
        GTEST_SKIP() << "the test suite is no x86-64 program, so it cannot ask the processor for its features";
#endif
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            SKIP_FOR_MISSING("no /proc/self/exe (is /proc mounted?), so the audit library beside the suite cannot be found");
        audit = (self.parent_path() / "sine_audit.so").string();
        if (access(audit.c_str(), R_OK) != 0)
            SKIP_FOR_MISSING(audit + " is missing (built beside this test suite with glibc's <link.h>)");
    }

    // An invocation with GLIBC_TUNABLES=TUNABLES, or none if empty.
    static Invocation tuned(const std::string &tunables)
    {
        Invocation inv;
        inv.env = environment_without(inv.env, {"GLIBC_TUNABLES=", "LD_AUDIT="});
        if (!tunables.empty())
            inv.env.push_back("GLIBC_TUNABLES=" + tunables);
        return inv;
    }

    // Runs the program itself, with the audit library and TUNABLES.
    AuditedRun audited_run(const std::string &tunables) const
    {
        Invocation inv = tuned(tunables);
        inv.env.push_back("LD_AUDIT=" + audit);
        inv.fd3 = scratch_file("declination_test_audit");
        AuditedRun a{spawn({command.back()}, inv), ""};
        a.sine = contents(inv.fd3);
        return a;
    }

    std::string audit;  // the audit library
};

TEST_P(SineCodePath, SameTableFromAnotherSine)
{
    const AuditedRun plain = audited_run("");
    ASSERT_TRUE(plain.result.exited_with(0)) << plain.result << "\n" << plain.result.err;
    ASSERT_NE(plain.sine, "") << "the audit library saw no binding of sin: did the dynamic loader load it?";
    const std::string tunables = std::string("glibc.cpu.hwcaps=") + GetParam().mask;
    const AuditedRun masked = audited_run(tunables);
    EXPECT_NE(masked.sine, plain.sine) << "GLIBC_TUNABLES=" << tunables << " left sin where it was";
    EXPECT_TRUE(printed_the_table(masked.result));
    if (command.size() > 1) {
        EXPECT_TRUE(printed_the_table(run(tuned(tunables)))) << "under " << command.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, SineCodePath,
                         testing::Values(SineCase{"AvxWithoutFma", "-AVX2,-FMA"},
                                         SineCase{"Sse2Only", "-AVX2,-FMA,-FMA4,-AVX"}),
                         ByName());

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

TEST_P(WriteError, ReportedOnStderrWithStatus1)
{
    const Invocation &inv = GetParam().inv;
    if (inv.refused.call != Refusal::none && native_abi.audit_arch == 0)
        GTEST_SKIP() << "no seccomp filter for this machine's system calls in the test suite";
    const auto reason = error_texts.find(GetParam().reason);
    ASSERT_NE(reason, error_texts.end()) << "the error texts give none for " << GetParam().reason;
    std::size_t kept = GetParam().kept;
    if (kept == what_fits && (kept = small_capacity(inv.out)) >= expected_table.size())
        GTEST_SKIP() << holds_whole_table(inv.out, kept);
    const Result r = run(inv);
    if (r.unstarted == Unstarted::seccomp)
        SKIP_FOR_MISSING("seccomp filters cannot be installed here (a kernel without seccomp, or a policy "
                         "that forbids them), so the refused call cannot be made: " + r.why_unstarted);
    EXPECT_TRUE(r.exited_with(1)) << r;
    EXPECT_EQ(r.err, "declination: write error: " + reason->second + "\n");
    EXPECT_TRUE(printed(r, expected_table.substr(0, kept)));
}

Invocation writing_to(Out out, std::vector<int> ignored_signals = {})
{
    return invocation([&](auto &i) {
        i.out = out;
        i.ignored_signals = std::move(ignored_signals);
    });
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

Invocation close_fails(int error)
{
    return invocation([&](auto &i) { i.refused = {Refusal::close, error}; });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteError,
    testing::Values(
        WriteFailure{"DiskFull", writing_to(Out::DevFull), "ENOSPC", 0},
        // The longest reason the program may give, which must arrive whole.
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
        WriteFailure{"CloseInterrupted", close_fails(EINTR), "EINTR", whole_table}),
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

// The error line reaches standard error whole, however the writes of it
// go.  Standard output is /dev/full, so the table fails with ENOSPC; the
// test traces the program's system calls (ptrace) and, on its writes to
// standard error, cuts each to one byte, or makes the first one fail with
// EINTR without doing anything, as a signal that interrupted it would.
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
    const std::string line = std::string("declination: write error: ") + std::strerror(ENOSPC) + "\n";
    EXPECT_EQ(r.err, line);
    // Everything on standard error came through the writes the tracer saw;
    // cut to a byte each, the line took a write a byte.
    EXPECT_EQ(t.bytes, r.err.size());
    if (GetParam().one_byte) {
        EXPECT_GE(t.writes, line.size() + t.interrupted);
    }
    EXPECT_EQ(t.interrupted, GetParam().interrupted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Writes, ErrorLine,
                         testing::Values(StderrCase{"OneByteAWrite", true, false},
                                         StderrCase{"FirstInterrupted", false, true},
                                         StderrCase{"FirstInterruptedThenOneByteAWrite", true, true}),
                         ByName());

// The state letter of a process in /proc (R, S, T, ...), or 0 if it is gone.
char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// Whether the child PID has ended, and waits only to be reaped (a zombie,
// whose state is not that of a running process), leaving that to spawn.
bool has_ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Poll CONDITION every millisecond until it holds; false after run_limit.
bool wait_until(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + run_limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        const timespec ms = {0, 1000000};
        nanosleep(&ms, nullptr);
    }
    return true;
}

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

INSTANTIATE_TEST_SUITE_P(Outputs, ShortWrite,
                         testing::Values(ShortWriteCase{"SmallPipe", Out::SmallPipe},
                                         ShortWriteCase{"SmallSocket", Out::SmallSocket}),
                         ByName());

} // namespace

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
        } else {
            break;
        }
    }
    if (argc - first < 3) {
        std::fprintf(stderr,
                     "usage: %s [gtest options] [--require-all] [--locales DIR] ERROR_TEXTS EXPECTED_TABLE COMMAND...\n",
                     argv[0]);
        return 2;
    }
    // Lines "NAME TEXT", such as "EIO Input/output error".
    std::ifstream errors(argv[first]);
    for (std::string line; std::getline(errors, line);) {
        const auto space = line.find(' ');
        if (space != std::string::npos && space > 0 && space + 1 < line.size())
            error_texts[line.substr(0, space)] = line.substr(space + 1);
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
