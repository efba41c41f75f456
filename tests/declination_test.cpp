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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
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

enum class Out {
    Pipe,        // a pipe the test reads
    SmallPipe,   // the same pipe, shrunk to 4096 bytes
    DevFull,     // /dev/full
    Closed,      // no standard output at all
    BrokenPipe,  // a pipe whose reader is gone
    File,        // a fresh regular file, read back after the run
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
    bool stdin_closed = false;
    std::vector<int> ignored_signals;            // SIG_IGN in the program
    rlim_t file_size_limit = RLIM_INFINITY;      // RLIMIT_FSIZE, bytes
    bool empty_stdout_writes = false;            // write(1, ...) returns 0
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
    bool timed_out = false;  // killed for outliving run_limit

    bool exited_with(int code) const
    {
        return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == code;
    }
    bool killed_by(int sig) const { return !timed_out && WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

std::ostream &operator<<(std::ostream &os, const Result &r)
{
    if (r.timed_out)
        return os << "still running after " << run_limit.count() << " s, killed";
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

void make_pipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(error_text("pipe"));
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

// The audit architecture of this machine's system calls, for the seccomp
// filter below; 0 where it is not known here, and the case skips.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__) && !defined(__ILP32__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_I386;
#elif defined(__arm__) && !defined(__ARMEB__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_ARM;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint32_t native_audit_arch = AUDIT_ARCH_RISCV64;
#else
constexpr std::uint32_t native_audit_arch = 0;
#endif

// Make every write(2) to standard output return 0 without writing, as a
// file system that accepts nothing can; other calls are left alone.
void install_empty_stdout_writes()
{
    // The low 32 bits of the first argument, the file descriptor.
    constexpr std::uint32_t fd_offset = offsetof(seccomp_data, args[0])
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                                        + 4
#endif
        ;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, native_audit_arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, fd_offset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),  // returns 0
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
    std::vector<std::string> envv = inv.env;
    std::vector<char *> argp = c_strings(argv);
    std::vector<char *> envp = c_strings(envv);

    int out[2] = {-1, -1};
    int err[2];
    make_pipe(err);
    int target = -1;  // what becomes the child's standard output
    switch (inv.out) {
    case Out::Pipe:
    case Out::SmallPipe:
    case Out::BrokenPipe:
        make_pipe(out);
        target = out[1];
        if (inv.out == Out::SmallPipe && fcntl(out[1], F_SETPIPE_SZ, 4096) != 4096)
            throw std::runtime_error(error_text("F_SETPIPE_SZ 4096"));
        if (inv.out == Out::BrokenPipe) {
            close(out[0]);  // no reader, ever
            out[0] = -1;
        }
        break;
    case Out::DevFull:
        if ((target = open("/dev/full", O_WRONLY | O_CLOEXEC)) < 0)
            throw std::runtime_error(error_text("/dev/full"));
        break;
    case Out::File: {
        char name[] = "/tmp/declination_test.XXXXXX";
        if ((target = mkostemp(name, O_CLOEXEC)) < 0)
            throw std::runtime_error(error_text("mkostemp"));
        unlink(name);  // read back through the descriptor
        break;
    }
    case Out::Closed: break;
    }

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(error_text("fork"));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec, but for the
        // messages of child_failed.
        if (dup2(err[1], STDERR_FILENO) < 0)
            child_failed("dup2 standard error");
        if (target < 0)
            close(STDOUT_FILENO);
        else if (dup2(target, STDOUT_FILENO) < 0)
            child_failed("dup2 standard output");
        if (inv.stdin_closed) {
            close(STDIN_FILENO);
        } else {
            const int null = open("/dev/null", O_RDONLY);
            if (null < 0)
                child_failed("open /dev/null");
            if (dup2(null, STDIN_FILENO) < 0)
                child_failed("dup2 standard input");
            close(null);
        }
        for (int sig = 1; sig < NSIG; ++sig)
            signal(sig, SIG_DFL);
        for (int sig : inv.ignored_signals)
            signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (inv.file_size_limit != RLIM_INFINITY) {
            const rlimit limit = {inv.file_size_limit, inv.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                child_failed("setrlimit RLIMIT_FSIZE");
        }
        if (inv.empty_stdout_writes)
            install_empty_stdout_writes();
        execvpe(argp[0], argp.data(), envp.data());
        child_failed(argp[0]);
    }

    close(err[1]);
    if (out[1] >= 0)
        close(out[1]);
    else if (target >= 0 && inv.out != Out::File)
        close(target);

    if (while_running)
        while_running(pid, out[0]);

    Result r;
    const auto deadline = std::chrono::steady_clock::now() + run_limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    for (int open_fds = (out[0] >= 0) + 1; open_fds > 0;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = poll(fds, 2, r.timed_out ? -1 : static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(error_text("poll"));
        }
        if (ready == 0) {  // still running at the deadline
            kill(pid, SIGKILL);
            r.timed_out = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    pid_t waited;
    while ((waited = waitpid(pid, &r.status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid)
        throw std::runtime_error(error_text("waitpid"));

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

Result run(const Invocation &inv, const std::function<void(pid_t, int)> &while_running = {})
{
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

// Invocation's environment without the variables NAMES start with.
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
        InputCase{"StdinClosed", invocation([](auto &i) { i.stdin_closed = true; })}),
    [](const auto &info) { return std::string(info.param.name); });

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
        char dir[] = "/tmp/declination_locales.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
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
    std::size_t kept;  // bytes of the table that reach standard output
};

void PrintTo(const WriteFailure &c, std::ostream *os) { *os << c.name; }

class WriteError : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteError, ReportedOnStderrWithStatus1)
{
    if (GetParam().inv.empty_stdout_writes && native_audit_arch == 0)
        GTEST_SKIP() << "no seccomp filter for this machine's system calls in the test suite";
    const Result r = run(GetParam().inv);
    EXPECT_TRUE(r.exited_with(1)) << r;
    EXPECT_EQ(r.err, std::string("declination: write error: ") + GetParam().reason + "\n");
    EXPECT_EQ(r.out, expected_table.substr(0, GetParam().kept));
}

Invocation writing_to(Out out, std::vector<int> ignored_signals = {})
{
    return invocation([&](auto &i) {
        i.out = out;
        i.ignored_signals = std::move(ignored_signals);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteError,
    testing::Values(
        WriteFailure{"DiskFull", writing_to(Out::DevFull), "No space left on device", 0},
        WriteFailure{"StdoutClosed", writing_to(Out::Closed), "Bad file descriptor", 0},
        WriteFailure{"ReaderGone", writing_to(Out::BrokenPipe, {SIGPIPE}), "Broken pipe", 0},
        // A write that takes nothing must not be retried for ever.
        WriteFailure{"WriteTakesNothing", invocation([](auto &i) { i.empty_stdout_writes = true; }),
                     "No space left on device", 0},
        // The first write is cut short at the limit, the next one fails.
        WriteFailure{"FileSizeLimitAfterShortWrite", invocation([](auto &i) {
                         i.out = Out::File;
                         i.ignored_signals = {SIGXFSZ};
                         i.file_size_limit = 4096;
                     }),
                     "File too large", 4096}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WriteErrorSignal, ReaderGoneWithDefaultSigpipeKillsQuietly)
{
    // SIGPIPE is left at its default, so a pipeline like `declination | head`
    // ends the program the usual way, without a message.
    const Result r = run(writing_to(Out::BrokenPipe));
    EXPECT_TRUE(r.killed_by(SIGPIPE)) << r;
    EXPECT_EQ(r.err, "");
}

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

TEST(ShortWrite, RestIsWrittenFromWhereItStopped)
{
    // The table does not fit in a 4096-byte pipe that nobody reads, so the
    // program blocks inside write with the pipe full.  A stop signal then
    // ends that write early, having written 4096 bytes; once continued and
    // read, the program must write the rest, from byte 4096 on.
    bool stopped_in_write = false;
    const Result r = run(writing_to(Out::SmallPipe), [&](pid_t pid, int out) {
        const bool full = wait_until([&] {
            int queued = 0;
            return (ioctl(out, FIONREAD, &queued) == 0 && queued == 4096 && process_state(pid) == 'S') ||
                   process_state(pid) == 0;
        });
        if (!full || process_state(pid) != 'S')
            return;
        kill(pid, SIGSTOP);
        stopped_in_write = wait_until([&] { return process_state(pid) == 'T'; });
        kill(pid, SIGCONT);
    });
    EXPECT_TRUE(stopped_in_write) << "the program did not block on the full pipe";
    EXPECT_TRUE(r.exited_with(0)) << r;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table);
}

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
    return RUN_ALL_TESTS();
}
