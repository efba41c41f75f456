// Runs of the program with the audit library; see audit.h.

#include "audit.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "elf.h"
#include "streams.h"
#include "suite.h"

namespace suite {

// The steps of an audited run: whether the program can load the library, where that library lies,
// and the run itself with its report. Architecture is tested before the loader because elf_of
// reads an interpreter only from 64-bit little-endian files, so a foreign program could otherwise
// be reported as static.
std::string why_program_cannot_be_audited()
{
    const std::string &program = command.back();
    const Elf elf = elf_of(program);
    if (foreign_program())
        return program + " is of another architecture than the test suite, so it cannot load the audit library "
                         "built beside the suite";
    if (elf.interpreter.empty())
        return program + " has no dynamic loader (a static program, or none this suite can read), so no audit "
                         "library can be loaded into it";
    // The loader's path tells the C library: /lib64/ld-linux-x86-64.so.2 passes,
    // /lib/ld-musl-x86_64.so.1 does not.
    if (elf.interpreter.find("/ld-linux") == std::string::npos && elf.interpreter.find("/ld64.so") == std::string::npos)
        return program + " is started by " + elf.interpreter + ", not by glibc's dynamic loader, which is the one "
                         "that loads audit libraries";
    return "";
}

std::string audit_library(std::string &missing)
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        missing = "no /proc/self/exe (is /proc mounted?), so the audit library beside the suite cannot be found";
        return "";
    }
    const std::string audit = (self.parent_path() / "sine_audit.so").string();
    if (access(audit.c_str(), R_OK) != 0) {
        missing = audit + " is missing (built beside this test suite with glibc's <link.h>)";
        return "";
    }
    return audit;
}

AuditedRun audited_run(Invocation inv, const std::string &library, const std::string &returns)
{
    // Inherited settings go first, so that an empty RETURNS leaves the program's own sine in use.
    inv.env = environment_without(inv.env, {"LD_AUDIT=", "SINE_AUDIT_RETURNS="});
    inv.env.push_back("LD_AUDIT=" + library);
    if (!returns.empty())
        inv.env.push_back("SINE_AUDIT_RETURNS=" + returns);
    // Descriptor 3 carries the library's report, apart from the program's output, and is read once
    // spawn has returned.
    inv.fd3 = scratch_file("declination_test_audit");
    AuditedRun a{spawn({command.back()}, inv), ""};
    a.sine = contents(inv.fd3);
    return a;
}

} // namespace suite
