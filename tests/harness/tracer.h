// The tracer (ptrace) of a run whose writes to one descriptor are tampered
// with as its Tampering says: each cut to one byte or to none, or the first
// made to fail with EINTR without doing anything, as a signal that
// interrupted it would.  It counts what it saw in the run's TracedWrites,
// and keeps what the last of those writes was given.  The registers
// it reads and sets are each machine's own (tracer.cpp); syscalls.h says
// where it has them.

#ifndef DECLINATION_TEST_TRACER_H
#define DECLINATION_TEST_TRACER_H

#include <sys/types.h>

#include <string>

#include "spawn.h"

namespace suite {

// In the child, as the last step before exec: asks to be traced by its
// parent, so that the first stop its tracer sees is at exec.  False, with
// errno, if it cannot be.  Async-signal-safe.
bool ask_to_be_traced();

// It is told of each stop of the tracee, resumes it, and counts what it
// saw; a failure of the tracing kills the tracee and is kept, to be thrown
// once the tracee has ended.
class Tracer {
public:
    Tracer(pid_t pid, const Tampering &tampering, TracedWrites &seen)
        : pid_(pid), tampering_(tampering), seen_(seen)
    {
    }

    // The tracee stopped with STATUS, as from waitpid.
    void stopped(int status);

    const std::string &failure() const { return failure_; }

private:
    void system_call();
    void fault(const std::string &what);

    pid_t pid_;
    Tampering tampering_;
    TracedWrites &seen_;
    bool first_ = true;      // the next stop is the one at exec
    bool skipped_ = false;   // the call at its entry was skipped, to fail with EINTR
    bool counting_ = false;  // the call at its entry is a write to the descriptor
    std::string failure_;
};

} // namespace suite

#endif
