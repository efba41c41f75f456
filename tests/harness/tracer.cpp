// The tracer and the registers it reads and sets on each machine; see
// tracer.h.

#include "tracer.h"

#include <elf.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "streams.h"
#include "syscalls.h"

namespace suite {

namespace {

// Where a stopped tracee has a write's byte count and a system call's
// result, and how a call is skipped at its entry, for this machine's
// tracer.
#if defined(__x86_64__) && !defined(__ILP32__)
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
#else
static_assert(!can_trace_writes, "syscalls.h says the tracer has registers that it has not");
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

} // namespace

bool ask_to_be_traced()
{
    return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0;
}

void Tracer::stopped(int status)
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

void Tracer::system_call()
{
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0) {
        fault("PTRACE_GET_SYSCALL_INFO (Linux 5.3 and later)");
    } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && !tracer_knows(info.arch)) {
        seen_.unknown_arch = info.arch;
    } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && is_write(info) &&
               static_cast<int>(info.entry.args[0]) == tampering_.fd) {
        ++seen_.writes;
        counting_ = true;
        // What the write is given, read before the count is changed: as
        // much of it as can be read, and no more than the program's
        // writes ever give.
        constexpr std::size_t most = 1 << 16;
        seen_.offered.resize(std::min(static_cast<std::size_t>(info.entry.args[2]), most));
        iovec here = {&seen_.offered[0], seen_.offered.size()};
        iovec there = {reinterpret_cast<void *>(static_cast<std::uintptr_t>(info.entry.args[1])), here.iov_len};
        const ssize_t got = here.iov_len == 0 ? 0 : process_vm_readv(pid_, &here, 1, &there, 1, 0);
        seen_.offered.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (tampering_.interrupt_first && seen_.interrupted == 0) {
            ++seen_.interrupted;
            skipped_ = skip_call(pid_);
            if (!skipped_)
                fault("skipping the write");
        } else if (tampering_.takes == Tampering::Takes::nothing && info.entry.args[2] > 0 &&
                   !set_register(pid_, count_register, 0)) {
            fault("making the write take nothing");
        } else if (tampering_.takes == Tampering::Takes::one_byte && info.entry.args[2] > 1 &&
                   !set_register(pid_, count_register, 1)) {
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

void Tracer::fault(const std::string &what)
{
    if (failure_.empty())
        failure_ = error_text(what);
    kill(pid_, SIGKILL);
}

} // namespace suite
