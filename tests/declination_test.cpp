// Process-level tests for declination: each test starts the program, with
// its standard streams, arguments, environment, limits and system calls set
// up as the case says, and checks what it wrote and how it ended.
//
// Usage: declination_test [gtest options] [--require-all] EXPECTED_TABLE COMMAND...
// COMMAND is the program, possibly behind a launcher such as valgrind or
// qemu-user; its first word is looked up in PATH.  With --require-all, a
// case that needs a tool or file this machine lacks fails instead of being
// skipped.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string expected_table;        // the independently derived table
std::vector<std::string> command;  // how to start the program
bool require_all = false;          // --require-all: no skipping for a missing tool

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

enum class Out {
    Pipe,         // a pipe the test reads
    SmallPipe,    // the same pipe, shrunk to one page
    SmallSocket,  // a Unix stream socket with the smallest send buffer there is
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
    int error = 0;  // the errno it fails with; 0 makes it return 0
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
    std::chrono::seconds time_limit = run_limit;
};

// An ordinary invocation, changed as SET_UP says.
Invocation invocation(const std::function<void(Invocation &)> &set_up)
{
    Invocation inv;
    set_up(inv);
    return inv;
}

struct Result {
    std::string out;
    std::string err;
    int status = 0;          // as from waitpid
    std::chrono::seconds limit{};
    bool timed_out = false;  // killed for outliving its limit
    bool gave_up = false;    // its pipes were still open grace_after_kill later

    bool exited_with(int code) const
    {
        return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == code;
    }
    bool killed_by(int sig) const { return !timed_out && WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

std::ostream &operator<<(std::ostream &os, const Result &r)
{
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

// In the child, between fork and exec: say what failed on the captured
// standard error (or the test's own, if that is what failed) and give up.
[[noreturn]] void child_failed(const char *what)
{
    const char *reason = std::strerror(errno);
    const char *parts[] = {"declination_test: ", what, ": ", reason, "\n"};
    for (const char *s : parts)
        if (write(STDERR_FILENO, s, std::strlen(s)) < 0)
            break;
    _exit(127);
}

// The system calls the seccomp filter below refuses, as numbered for an
// architecture's programs.
struct SyscallAbi {
    std::uint32_t audit_arch;  // 0: none, and the filter matches nothing
    std::uint32_t write, close;
};

// This machine's own calls; audit_arch 0 where the test suite does not know
// it, and the cases skip.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_X86_64, SYS_write, SYS_close};
#elif defined(__aarch64__) && !defined(__ILP32__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_AARCH64, SYS_write, SYS_close};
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

// The 32-bit programs this machine runs without an emulator, such as an
// i386 package installed on amd64; their calls are numbered as on i386 and
// 32-bit ARM, where write is 4 and close 6.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr SyscallAbi compat_abi = {AUDIT_ARCH_I386, 4, 6};
#elif defined(__aarch64__) && !defined(__ILP32__)
constexpr SyscallAbi compat_abi = {AUDIT_ARCH_ARM, 4, 6};
#else
constexpr SyscallAbi compat_abi = {0, 0, 0};
#endif

// Make every REFUSED.call on standard output fail with REFUSED.error, or
// return 0 without doing anything for error 0; other calls are left alone.
// A launcher such as valgrind or qemu-user runs in the program's process
// and is filtered too; neither touches file descriptor 1 itself, so the
// call refused is the program's own.
void install_refusal(const Refusal &refused)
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
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        child_failed("prctl(PR_SET_NO_NEW_PRIVS)");
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        child_failed("prctl(PR_SET_SECCOMP)");
}

// Start ARGV as the invocation says.  WHILE_RUNNING, if given, is called
// with the child's pid and the read end of its standard output before that
// output is collected.  Returns what the child wrote on its standard output
// and standard error, and how it ended.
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
    case Out::DevFull:
        if ((target = open("/dev/full", O_WRONLY | O_CLOEXEC)) < 0)
            throw std::runtime_error(error_text("/dev/full"));
        break;
    case Out::File: {
        std::string name = scratch_template("declination_test");
        if ((target = mkostemp(name.data(), O_CLOEXEC)) < 0)
            throw std::runtime_error(error_text("mkostemp " + name));
        unlink(name.c_str());  // read back through the descriptor
        break;
    }
    case Out::Closed: break;
    }
    // The open file description is the program's, shared with this copy.
    if (inv.out_nonblocking && fcntl(target, F_SETFL, fcntl(target, F_GETFL) | O_NONBLOCK) != 0)
        throw std::runtime_error(error_text("O_NONBLOCK"));

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(error_text("fork"));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec, but for the
        // messages of child_failed.
        //
        // A process group of its own, so that a time limit ends whatever
        // the program or its launcher started too.
        setpgid(0, 0);
        if (dup2(err[1], STDERR_FILENO) < 0)
            child_failed("dup2 standard error");
        if (target < 0)
            close(STDOUT_FILENO);
        else if (dup2(target, STDOUT_FILENO) < 0)
            child_failed("dup2 standard output");
        switch (inv.in) {
        case In::Closed: close(STDIN_FILENO); break;
        case In::NeverEnds:
            if (dup2(in[0], STDIN_FILENO) < 0)
                child_failed("dup2 standard input");
            break;
        case In::DevNull: {
            const int null = open("/dev/null", O_RDONLY);
            if (null < 0)
                child_failed("open /dev/null");
            if (dup2(null, STDIN_FILENO) < 0)
                child_failed("dup2 standard input");
            close(null);
            break;
        }
        }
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
                child_failed("setrlimit RLIMIT_FSIZE");
        }
        if (inv.refused.call != Refusal::none)
            install_refusal(inv.refused);
        execvpe(argp[0], argp.data(), envp.data());
        child_failed(argp[0]);
    }
    setpgid(pid, pid);  // whichever of the two comes first; the other fails

    close(err[1]);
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
    // Reads each descriptor to its end into the string beside it, then
    // closes it; negative ones are left out.
    const auto read_to_end = [&](std::vector<std::pair<int, std::string *>> streams) {
        std::vector<pollfd> fds;
        for (const auto &s : streams)
            fds.push_back({s.first, POLLIN, 0});
        auto open_fds = std::count_if(fds.begin(), fds.end(), [](const pollfd &p) { return p.fd >= 0; });
        while (open_fds > 0 && !r.gave_up) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                deadline_passed();
                continue;
            }
            const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR)
                throw std::runtime_error(error_text("poll"));
            for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buf[4096];
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    streams[i].second->append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
        for (const pollfd &p : fds)
            if (p.fd >= 0)
                close(p.fd);
    };

    read_to_end({{inv.out_read_after_exit ? -1 : out[0], &r.out}, {err[0], &r.err}});
    // The program may have closed its pipes and still be running.
    for (;;) {
        const pid_t waited = waitpid(pid, &r.status, r.timed_out ? 0 : WNOHANG);
        if (waited == pid)
            break;
        if (waited < 0 && errno != EINTR)
            throw std::runtime_error(error_text("waitpid"));
        if (waited == 0 && std::chrono::steady_clock::now() >= deadline) {
            deadline_passed();
        } else if (waited == 0) {
            const timespec ms = {0, 1000000};
            nanosleep(&ms, nullptr);
        }
    }
    if (inv.out_read_after_exit)
        read_to_end({{out[0], &r.out}});
    if (in[1] >= 0)
        close(in[1]);

    if (inv.out == Out::File) {
        char buf[4096];
        ssize_t n;
        lseek(target, 0, SEEK_SET);
        while ((n = read(target, buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<std::size_t>(n));
        close(target);
    }
    return r;
}

// What the ELF header of the file at PATH says, all zero if it is no ELF file.
struct Elf {
    bool big_endian = false;
    unsigned machine = 0;  // e_machine
};

Elf elf_of(const std::string &path)
{
    unsigned char h[20] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(h), sizeof h) || std::memcmp(h, "\x7f" "ELF", 4) != 0)
        return {};
    const bool big = h[5] == 2;  // EI_DATA
    return {big, static_cast<unsigned>(big ? h[18] << 8 | h[19] : h[19] << 8 | h[18])};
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
    if (inv.in == In::Closed || inv.out == Out::Closed || foreign_program())
        inv.env = environment_without(inv.env, {"LD_PRELOAD="});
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

// One run with nothing unusual, shared by the tests that read the table.
class Table : public testing::Test {
protected:
    static void SetUpTestSuite() { result = run({}); }
    static Result result;
};
Result Table::result;

TEST_F(Table, IsTheExpectedTableByteForByte)
{
    EXPECT_TRUE(result.exited_with(0)) << result;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.size(), 5448u);
    EXPECT_EQ(result.out, expected_table);
}

TEST_F(Table, TellingDays)
{
    // Turning points and sign changes of the curve, as published for the
    // 6.28 turn and the single-precision value.
    const struct {
        int day;
        const char *value;
    } cases[] = {
        {1, "-23.022791"},  // first line; the double product would print -23.022790
        {81, "-0.074695"},  // last negative before the March sign change
        {82, "0.328762"},   // first positive
        {172, "23.449196"}, // largest value
        {263, "0.313768"},  // last positive
        {264, "-0.089691"}, // first negative after the September sign change
        {355, "-23.449982"},// smallest value; the double product would print -23.449981
        {365, "-23.108854"},// last line
    };
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 365u);
    for (const auto &c : cases)
        EXPECT_EQ(lines[static_cast<std::size_t>(c.day - 1)],
                  std::to_string(c.day) + "  " + c.value);
}

// Nothing the program could be handed changes what it prints.
struct InputCase {
    const char *name;
    Invocation inv;
};

void PrintTo(const InputCase &c, std::ostream *os) { *os << c.name; }

class InputIgnored : public testing::TestWithParam<InputCase> {};

TEST_P(InputIgnored, SameTable)
{
    const Result r = run(GetParam().inv);
    EXPECT_TRUE(r.exited_with(0)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table);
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
    [](const auto &info) { return std::string(info.param.name); });

// Locales whose decimal separator is a comma, built for the test from the
// system's locale sources, so that a program that followed the locale
// would print "-23,022791" and be caught.
struct LocaleCase {
    const char *name;
    const char *locale;    // built with localedef: LANGUAGE_TERRITORY.UTF-8
    const char *variable;  // set to the locale; LANG and LC_* are cleared
};

void PrintTo(const LocaleCase &c, std::ostream *os) { *os << c.name; }

class LocaleIgnored : public testing::TestWithParam<LocaleCase> {
protected:
    void SetUp() override
    {
        // localedef writes this machine's byte order, and a C library of
        // the other one ignores such files, as if the locale were missing.
        if (elf_of(command.back()).big_endian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__))
            GTEST_SKIP() << command.back() << " has the other byte order, whose C library cannot read "
                         << "the locales built here";
        const std::string locale = GetParam().locale;
        const std::string source = locale.substr(0, locale.find('.'));
        if (access(("/usr/share/i18n/locales/" + source).c_str(), R_OK) != 0)
            SKIP_FOR_MISSING("no locale source /usr/share/i18n/locales/" + source +
                             " (Debian package locales), so a locale-following program could not be told apart");
        std::string dir = scratch_template("declination_locales");
        ASSERT_NE(mkdtemp(dir.data()), nullptr) << dir << ": " << std::strerror(errno);
        locpath = dir;
        const Result made = spawn({"localedef", "-i", source, "-f", "UTF-8", locpath + "/" + locale}, {});
        if (made.exited_with(127))
            SKIP_FOR_MISSING("cannot run localedef (Debian package libc-bin): " + made.err);
        ASSERT_TRUE(made.exited_with(0)) << "localedef " << locale << " " << made << "\n" << made.err;
    }
    void TearDown() override
    {
        if (!locpath.empty())
            std::filesystem::remove_all(locpath);
    }
    std::string locpath;
};

TEST_P(LocaleIgnored, SameTable)
{
    Invocation inv;
    inv.env = environment_without(inv.env, {"LANG=", "LC_", "LOCPATH=", "LANGUAGE="});
    inv.env.push_back("LOCPATH=" + locpath);
    inv.env.push_back(std::string(GetParam().variable) + "=" + GetParam().locale);
    const Result r = run(inv);
    EXPECT_TRUE(r.exited_with(0)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleIgnored,
                         testing::Values(LocaleCase{"GermanLcAll", "de_DE.UTF-8", "LC_ALL"},
                                         LocaleCase{"GermanLang", "de_DE.UTF-8", "LANG"},
                                         LocaleCase{"FrenchLcNumeric", "fr_FR.UTF-8", "LC_NUMERIC"}),
                         [](const auto &info) { return std::string(info.param.name); });

// glibc picks its sin at start-up from the processor's features; masking
// them selects its other x86-64 implementations, which must print the same
// digits.
struct SineCase {
    const char *name;
    const char *mask;
};

void PrintTo(const SineCase &c, std::ostream *os) { *os << c.name; }

class SineCodePath : public testing::TestWithParam<SineCase> {};

TEST_P(SineCodePath, SameTable)
{
    if (elf_of(command.back()).machine != 62)  // EM_X86_64
        GTEST_SKIP() << command.back() << " is not an x86-64 program; glibc's alternative sines are x86-64's";
    Invocation inv;
    inv.env = environment_without(inv.env, {"GLIBC_TUNABLES="});
    inv.env.push_back(std::string("GLIBC_TUNABLES=glibc.cpu.hwcaps=") + GetParam().mask);
    const Result r = run(inv);
    EXPECT_TRUE(r.exited_with(0)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table);
}

INSTANTIATE_TEST_SUITE_P(Masks, SineCodePath,
                         testing::Values(SineCase{"AvxWithoutFma", "-AVX2,-FMA"},
                                         SineCase{"Sse2Only", "-AVX2,-FMA,-FMA4,-AVX"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A table that cannot be written is reported once, with the system's
// reason, and the exit status says so; what was written before the error
// is the start of the table, nothing more.
struct WriteFailure {
    const char *name;
    Invocation inv;
    const char *reason;
    std::size_t kept;  // bytes of the table that reach standard output, or:
};
constexpr std::size_t whole_table = std::string::npos;
constexpr std::size_t what_fits = std::string::npos - 1;  // all a small output holds

void PrintTo(const WriteFailure &c, std::ostream *os) { *os << c.name; }

class WriteError : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteError, ReportedOnStderrWithStatus1)
{
    const Invocation &inv = GetParam().inv;
    if (inv.refused.call != Refusal::none && native_abi.audit_arch == 0)
        GTEST_SKIP() << "no seccomp filter for this machine's system calls in the test suite";
    std::size_t kept = GetParam().kept;
    if (kept == what_fits && (kept = small_capacity(inv.out)) >= expected_table.size())
        GTEST_SKIP() << holds_whole_table(inv.out, kept);
    const Result r = run(inv);
    EXPECT_TRUE(r.exited_with(1)) << r;
    EXPECT_EQ(r.err, std::string("declination: write error: ") + GetParam().reason + "\n");
    EXPECT_EQ(r.out, expected_table.substr(0, kept));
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
        WriteFailure{"DiskFull", writing_to(Out::DevFull), "No space left on device", 0},
        WriteFailure{"StdoutClosed", writing_to(Out::Closed), "Bad file descriptor", 0},
        WriteFailure{"ReaderGoneSigpipeIgnored", writing_to(Out::BrokenPipe, {SIGPIPE}), "Broken pipe", 0},
        WriteFailure{"ReaderGoneSigpipeBlocked", invocation([](auto &i) {
                         i.out = Out::BrokenPipe;
                         // push_back, not "= {SIGPIPE}": g++ 12 at -O2 and above
                         // warns wrongly of an out-of-bounds copy
                         // (-Warray-bounds) for assigning a one-element list.
                         i.blocked_signals.push_back(SIGPIPE);
                     }),
                     "Broken pipe", 0},
        // A write that takes nothing must not be retried for ever.
        WriteFailure{"WriteTakesNothing", invocation([](auto &i) {
                         i.refused = {Refusal::write, 0};
                         i.time_limit = short_limit;
                     }),
                     "No space left on device", 0},
        WriteFailure{"FileSizeLimitSigxfszIgnored", over_file_size_limit({SIGXFSZ}), "File too large", 4096},
        WriteFailure{"FileSizeLimitSigxfszBlocked", over_file_size_limit({}, {SIGXFSZ}), "File too large", 4096},
        WriteFailure{"NonBlockingFullPipe", full_nonblocking(Out::SmallPipe), "Resource temporarily unavailable",
                     what_fits},
        WriteFailure{"NonBlockingFullSocket", full_nonblocking(Out::SmallSocket),
                     "Resource temporarily unavailable", what_fits},
        // Every byte written, but the device reports the failure only when
        // the file is closed, as NFS and some FUSE file systems do.
        WriteFailure{"CloseFailsWithEio", close_fails(EIO), "Input/output error", whole_table},
        WriteFailure{"CloseFailsWithEdquot", close_fails(EDQUOT), "Disk quota exceeded", whole_table}),
    [](const auto &info) { return std::string(info.param.name); });

// SIGPIPE and SIGXFSZ are left at their defaults, so a pipeline like
// `declination | head` or a shell's `ulimit -f` ends the program the usual
// way, by the signal and without a message.
struct SignalEnding {
    const char *name;
    Invocation inv;
    int signal;
    std::size_t kept;  // bytes of the table that reach standard output
};

void PrintTo(const SignalEnding &c, std::ostream *os) { *os << c.name; }

class WriteErrorSignal : public testing::TestWithParam<SignalEnding> {};

TEST_P(WriteErrorSignal, EndsTheProgramQuietly)
{
    const Result r = run(GetParam().inv);
    EXPECT_TRUE(r.killed_by(GetParam().signal)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table.substr(0, GetParam().kept));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteErrorSignal,
    testing::Values(SignalEnding{"ReaderGone", writing_to(Out::BrokenPipe), SIGPIPE, 0},
                    SignalEnding{"FileSizeLimit", over_file_size_limit({}), SIGXFSZ, 4096}),
    [](const auto &info) { return std::string(info.param.name); });

// The state letter of a process in /proc (R, S, T, ...), or 0 if it is gone.
char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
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

void PrintTo(const ShortWriteCase &c, std::ostream *os) { *os << c.name; }

class ShortWrite : public testing::TestWithParam<ShortWriteCase> {};

TEST_P(ShortWrite, RestIsWrittenFromWhereItStopped)
{
    // The table does not fit in the small output, which nobody reads yet,
    // so the program blocks inside write with it full.  A stop signal then
    // ends that write early, having written what fits; once continued and
    // read, the program must write the rest, from there on.
    const Out out_kind = GetParam().out;
    const std::size_t fits = small_capacity(out_kind);
    if (fits >= expected_table.size())
        GTEST_SKIP() << holds_whole_table(out_kind, fits);
    bool stopped_in_write = false;
    const Result r = run(writing_to(out_kind), [&](pid_t pid, int out) {
        const bool full = wait_until([&] {
            int queued = 0;
            return (ioctl(out, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) == fits &&
                    process_state(pid) == 'S') ||
                   process_state(pid) == 0;
        });
        if (!full || process_state(pid) != 'S')
            return;
        kill(pid, SIGSTOP);
        stopped_in_write = wait_until([&] { return process_state(pid) == 'T'; });
        kill(pid, SIGCONT);
    });
    EXPECT_TRUE(stopped_in_write) << "the program did not block on the full output, " << fits << " bytes";
    EXPECT_TRUE(r.exited_with(0)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ShortWrite,
                         testing::Values(ShortWriteCase{"SmallPipe", Out::SmallPipe},
                                         ShortWriteCase{"SmallSocket", Out::SmallSocket}),
                         [](const auto &info) { return std::string(info.param.name); });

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
    int first = 1;  // the first argument after the gtest options
    if (argc > first && std::strcmp(argv[first], "--require-all") == 0) {
        require_all = true;
        ++first;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [gtest options] [--require-all] EXPECTED_TABLE COMMAND...\n", argv[0]);
        return 2;
    }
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
