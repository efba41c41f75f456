// The seccomp filter of a Refusal; see seccomp.h.

#include "seccomp.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "syscalls.h"

namespace suite {

// The caller must not pass Refusal::none, which the choice below would take for close; spawn tests
// for it first.
bool install_refusal(const Refusal &refused, const char *&what)
{
    // System call numbers belong to an architecture: write is 1 on x86-64 but 4 for a 32-bit x86
    // program. So the filter looks at arch before it compares nr, with a number for each ABI.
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
    // Without this flag the kernel refuses a filter from a process that lacks CAP_SYS_ADMIN.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    what = "prctl(PR_SET_SECCOMP)";
    // The filter takes effect at once and lasts through exec. The child can still report a later
    // failure, as its report descriptor is 10 or above and the filter matches standard output
    // alone.
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

} // namespace suite
