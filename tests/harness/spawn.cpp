// Starting the program and watching it run; see spawn.h.  The child sets
// itself up between fork and exec with async-signal-safe calls only; the
// seccomp filter and the request to be traced are seccomp.cpp's and
// tracer.cpp's.

#include "spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "elf.h"
#include "seccomp.h"
#include "streams.h"
#include "tracer.h"

namespace suite {

std::vector<std::string> our_environment()
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

Invocation invocation(const std::function<void(Invocation &)> &set_up)
{
    Invocation inv;
    set_up(inv);
    return inv;
}

Invocation writing_to(Out out, std::vector<int> ignored_signals)
{
    return invocation([&](auto &i) {
        i.out = out;
        i.ignored_signals = std::move(ignored_signals);
    });
}

Invocation write_fails(int error)
{
    return invocation([&](auto &i) { i.refused = {Refusal::write, error}; });
}

Invocation close_fails(int error)
{
    return invocation([&](auto &i) { i.refused = {Refusal::close, error}; });
}

std::ostream &operator<<(std::ostream &os, const Result &r)
{
    if (r.unstarted != Unstarted::no)
        return os << "never started: " << r.why_unstarted;
    if (r.timed_out && r.gave_up)
        return os << "hung: still running after " << r.limit.count() << " s, killed; its output was still open "
                  << grace_after_kill.count() << " s later (held by a process it started?), so the test stopped reading";
    if (r.timed_out)
        return os << "hung: still running after " << r.limit.count() << " s, killed";
    if (WIFEXITED(r.status))
        return os << "exited with status " << WEXITSTATUS(r.status);
    if (WIFSIGNALED(r.status))
        return os << "killed by signal " << WTERMSIG(r.status) << " (" << strsignal(WTERMSIG(r.status)) << ")";
    return os << "wait status " << r.status;
}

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

namespace {

std::vector<char *> c_strings(std::vector<std::string> &v)
{
    std::vector<char *> p;
    for (auto &s : v)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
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

} // namespace

Result spawn(std::vector<std::string> argv, const Invocation &inv,
             const std::function<void(pid_t, int)> &while_running)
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
        if (inv.fixed_addresses) {
            const int persona = personality(0xffffffff);
            if (persona < 0 || personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) < 0)
                child_failed(said, Unstarted::personality, "personality ADDR_NO_RANDOMIZE");
        }
        // Late, as this process's stack must not grow past it before exec.
        if (inv.stack_limit != RLIM_INFINITY) {
            rlimit limit;
            if (getrlimit(RLIMIT_STACK, &limit) != 0)
                failed("getrlimit RLIMIT_STACK");
            limit.rlim_cur = inv.stack_limit;
            if (setrlimit(RLIMIT_STACK, &limit) != 0)
                failed("setrlimit RLIMIT_STACK");
        }
        // The last step, so that the first stop its tracer sees is at exec.
        if (inv.writes.traced && !ask_to_be_traced())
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
    Tracer tracer(pid, inv.writes, r.traced);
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

Result run(Invocation inv, const std::function<void(pid_t, int)> &while_running)
{
    // A library preloaded from the test's own environment (libfaketime,
    // say) is no part of what the program is run with: it opens files at
    // start-up, and the first would take the place of a standard stream the
    // program is meant to be without; and a program of another architecture
    // cannot load it, and its dynamic loader says so on standard error.  A
    // launcher still adds its own preloads for the program.
    // A traced run counts the writes of the whole process, a preloaded
    // library's too.
    if (inv.in == In::Closed || inv.out == Out::Closed || inv.writes.traced || foreign_program())
        inv.env = environment_without(inv.env, {"LD_PRELOAD="});
    // A sanitizer's leak check stops the program's threads with ptrace at
    // exit, which it cannot while the test's tracer holds it, and then
    // writes its complaint to standard error: a sanitized program is
    // checked for leaks by the untraced runs.
    if (inv.writes.traced) {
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

char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

bool has_ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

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

} // namespace suite
