// Process-level tests for declination: each test starts the built program,
// with its standard streams, arguments and environment set up as the case
// says, and checks what it wrote and how it ended.
//
// Usage: declination_test [gtest options] EXPECTED_TABLE COMMAND...
// COMMAND is the program, possibly behind a launcher such as valgrind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string expected_table;        // the independently derived table
std::vector<std::string> command;  // how to start the program

enum class Out { Pipe, DevFull, Closed, BrokenPipe };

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
    bool ignore_sigpipe = false;
};

struct Result {
    std::string out;
    std::string err;
    int status = 0;  // as from waitpid

    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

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
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

// Start the program as the invocation says and collect what it writes on
// its standard output and standard error until both are closed.
Result run(const Invocation &inv)
{
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), inv.args.begin(), inv.args.end());
    std::vector<std::string> envv = inv.env;
    std::vector<char *> argp = c_strings(argv);
    std::vector<char *> envp = c_strings(envv);

    int out[2] = {-1, -1};
    int err[2];
    make_pipe(err);
    if (inv.out == Out::Pipe || inv.out == Out::BrokenPipe)
        make_pipe(out);
    if (inv.out == Out::BrokenPipe) {
        close(out[0]);  // no reader, ever
        out[0] = -1;
    }
    int devfull = -1;
    if (inv.out == Out::DevFull && (devfull = open("/dev/full", O_WRONLY | O_CLOEXEC)) < 0)
        throw std::runtime_error(std::string("/dev/full: ") + std::strerror(errno));

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        dup2(err[1], STDERR_FILENO);
        switch (inv.out) {
        case Out::Pipe:
        case Out::BrokenPipe: dup2(out[1], STDOUT_FILENO); break;
        case Out::DevFull: dup2(devfull, STDOUT_FILENO); break;
        case Out::Closed: close(STDOUT_FILENO); break;
        }
        if (inv.stdin_closed) {
            close(STDIN_FILENO);
        } else {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            close(null);
        }
        signal(SIGPIPE, inv.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }

    close(err[1]);
    if (out[1] >= 0)
        close(out[1]);
    if (devfull >= 0)
        close(devfull);

    Result r;
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    for (int open_fds = (out[0] >= 0) + 1; open_fds > 0;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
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
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
    return r;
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
    EXPECT_TRUE(result.exited_with(0)) << "wait status " << result.status;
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

TEST_F(Table, EveryLineHasTheFixedShape)
{
    // Day with no padding, two spaces, a sign only on negatives, six decimals.
    const std::regex shape("([1-9][0-9]{0,2})  -?(0|[1-9][0-9]?)\\.[0-9]{6}");
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 365u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, shape)) << "line " << i + 1 << ": " << lines[i];
        EXPECT_EQ(m[1], std::to_string(i + 1));
        EXPECT_LE(std::abs(std::stod(lines[i].substr(m[1].length() + 2))), 23.45) << lines[i];
    }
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
    EXPECT_TRUE(r.exited_with(0)) << "wait status " << r.status;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table);
}

Invocation with_args(std::vector<std::string> args)
{
    Invocation inv;
    inv.args = std::move(args);
    return inv;
}

Invocation with_env(std::vector<std::string> env)
{
    Invocation inv;
    inv.env = std::move(env);
    return inv;
}

Invocation stdin_closed()
{
    Invocation inv;
    inv.stdin_closed = true;
    return inv;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputIgnored,
    testing::Values(
        InputCase{"OptionLikeArguments", with_args({"--help", "--version", "-n", "366"})},
        InputCase{"OddArguments", with_args({"", "-", " 1", "\xff\xfe", "day 366"})},
        InputCase{"EmptyEnvironment", with_env({})},
        InputCase{"GermanLocale", with_env({"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"})},
        InputCase{"FrenchNumbers", with_env({"LC_NUMERIC=fr_FR.UTF-8", "LANG=C.UTF-8", "TZ=Pacific/Kiritimati"})},
        InputCase{"StdinClosed", stdin_closed()}),
    [](const auto &info) { return std::string(info.param.name); });

// glibc picks its sin at start-up from the processor's features; masking
// them selects the other implementations, which must print the same digits.
class SineCodePath : public testing::TestWithParam<const char *> {};

TEST_P(SineCodePath, SameTable)
{
    Invocation inv;
    inv.env.erase(std::remove_if(inv.env.begin(), inv.env.end(),
                                 [](const std::string &e) { return e.rfind("GLIBC_TUNABLES=", 0) == 0; }),
                  inv.env.end());
    inv.env.push_back(std::string("GLIBC_TUNABLES=glibc.cpu.hwcaps=") + GetParam());
    const Result r = run(inv);
    EXPECT_TRUE(r.exited_with(0)) << "wait status " << r.status;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_table);
}

INSTANTIATE_TEST_SUITE_P(Masks, SineCodePath,
                         testing::Values("-AVX2,-FMA",                // no FMA: the AVX code
                                         "-AVX2,-FMA,-FMA4,-AVX",    // plain SSE2 code
                                         "-AVX2_Usable,-FMA_Usable") // older glibc spelling
);

// A table that cannot be written is reported once, with the system's
// reason, and the exit status says so.
struct WriteFailure {
    const char *name;
    Out out;
    const char *reason;
};

void PrintTo(const WriteFailure &c, std::ostream *os) { *os << c.name; }

class WriteError : public testing::TestWithParam<WriteFailure> {};

TEST_P(WriteError, ReportedOnStderrWithStatus1)
{
    Invocation inv;
    inv.out = GetParam().out;
    inv.ignore_sigpipe = true;
    const Result r = run(inv);
    EXPECT_TRUE(r.exited_with(1)) << "wait status " << r.status;
    EXPECT_EQ(r.err, std::string("declination: write error: ") + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteError,
    testing::Values(WriteFailure{"DiskFull", Out::DevFull, "No space left on device"},
                    WriteFailure{"StdoutClosed", Out::Closed, "Bad file descriptor"},
                    WriteFailure{"ReaderGone", Out::BrokenPipe, "Broken pipe"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(WriteErrorSignal, ReaderGoneWithDefaultSigpipeKillsQuietly)
{
    // SIGPIPE is left at its default, so a pipeline like `declination | head`
    // ends the program the usual way, without a message.
    Invocation inv;
    inv.out = Out::BrokenPipe;
    const Result r = run(inv);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGPIPE) << "wait status " << r.status;
    EXPECT_EQ(r.err, "");
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [gtest options] EXPECTED_TABLE COMMAND...\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    expected_table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || expected_table.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 2;
    }
    command.assign(argv + 2, argv + argc);
    return RUN_ALL_TESTS();
}
