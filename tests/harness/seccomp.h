// The seccomp filter that makes a system call on the program's standard
// output fail, as a file system that the test cannot set up would: the
// Refusal of an Invocation, installed in the child between fork and exec.

#ifndef DECLINATION_TEST_SECCOMP_H
#define DECLINATION_TEST_SECCOMP_H

#include "spawn.h"

namespace suite {

// Make every REFUSED.call on standard output fail with REFUSED.error, or
// return 0 without doing anything for error 0; other calls are left alone.
// A launcher such as valgrind or qemu-user runs in the program's process
// and is filtered too; neither touches file descriptor 1 itself, so the
// call refused is the program's own.  False, with errno and WHAT the step
// that failed, if the filter cannot be installed.  Async-signal-safe.
bool install_refusal(const Refusal &refused, const char *&what);

} // namespace suite

#endif
