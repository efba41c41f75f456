// Runs of the program with the audit library for the dynamic loader,
// tests/sine_audit.cpp (LD_AUDIT), built beside the suite: it reports which
// implementation of sin the program's calls were bound to, and can bind
// them to a sine of its own instead.  Such runs start the program itself,
// not through a launcher (valgrind), which would load the library too.

#ifndef DECLINATION_TEST_AUDIT_H
#define DECLINATION_TEST_AUDIT_H

#include <string>

#include "spawn.h"

namespace suite {

// Why the audit library cannot be loaded into the program, a fact about
// the program (a static one, one of another architecture than the suite,
// one that another dynamic loader than glibc's starts), or empty if it can.
std::string why_program_cannot_be_audited();

// The audit library beside the suite, or empty and why not in MISSING.
std::string audit_library(std::string &missing);

// A run of the program with the audit library, and what it reported.
struct AuditedRun {
    Result result;
    std::string sine;  // "OBJECT OFFSET" of each binding of sin
};

// Runs the program itself as INV says, with the audit library LIBRARY; if
// RETURNS is given, the library binds the program's sin to a function that
// returns RETURNS, a number as strtod reads it ("nan", "100").
AuditedRun audited_run(Invocation inv, const std::string &library, const std::string &returns = "");

} // namespace suite

#endif
