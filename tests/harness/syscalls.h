// The system calls that the seccomp filter refuses and the tracer watches,
// write and close, as numbered for each machine the suite knows: its own
// programs' calls (native_abi) and those of the 32-bit programs it runs
// (compat_abi), and whether the tracer can read this machine's registers.
// audit_arch 0 where it has none, and the cases that need it skip.  A
// launcher or emulator (valgrind, qemu-user) runs in the program's process
// and makes the program's calls as its own, one for one, so they are
// filtered and traced the same way.

#ifndef DECLINATION_TEST_SYSCALLS_H
#define DECLINATION_TEST_SYSCALLS_H

#include <linux/audit.h>
#include <sys/syscall.h>

#include <cstdint>

namespace suite {

struct SyscallAbi {
    std::uint32_t audit_arch;  // 0: none, and the filter matches nothing
    std::uint32_t write, close;
};

// i386's numbers, which 32-bit ARM shares: the 32-bit programs that a
// 64-bit machine runs without an emulator, such as an i386 package
// installed on amd64.
constexpr SyscallAbi i386_numbers = {AUDIT_ARCH_I386, 4, 6};

// Where the tracer knows the registers (tracer.cpp), it traces writes.
#if defined(__x86_64__) && !defined(__ILP32__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_X86_64, SYS_write, SYS_close};
constexpr SyscallAbi compat_abi = i386_numbers;
#define DECLINATION_TEST_TRACES_WRITES 1
// The count is the third argument, in rdx for an x86-64 and an i386
// program alike, so the tracer reads both.
constexpr bool traces_compat = true;
#elif defined(__aarch64__) && !defined(__ILP32__)
constexpr SyscallAbi native_abi = {AUDIT_ARCH_AARCH64, SYS_write, SYS_close};
constexpr SyscallAbi compat_abi = {AUDIT_ARCH_ARM, i386_numbers.write, i386_numbers.close};
#define DECLINATION_TEST_TRACES_WRITES 1
// An arm64 program's count is the third argument, x2; a 32-bit ARM one's
// registers are another set, which the tracer does not read.
constexpr bool traces_compat = false;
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
#endif

} // namespace suite

#endif
