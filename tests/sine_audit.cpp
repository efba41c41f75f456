// An audit library for the dynamic loader (LD_AUDIT; see rtld-audit(7)),
// loaded into the program by the SineCodePath cases.  For every binding of
// the symbol "sin", it writes to file descriptor 3, if open, the object the
// symbol was bound to and the address it was bound to, relative to that
// object's load address:
//
//     /lib/x86_64-linux-gnu/libm.so.6 0x702c0
//
// For an indirect function such as glibc's sin, which picks one of its
// implementations from the processor's features, that is the address of the
// implementation picked, so two runs that picked different ones report
// different lines.
//
// With SINE_AUDIT_RETURNS=NUMBER in the environment, as strtod reads it
// ("nan", "100"), it binds sin to a sine of its own that returns NUMBER
// instead, after reporting the binding it replaces.  With lazy binding,
// the call that makes the binding may still reach the system's sine; every
// later one reaches this one.

#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool replacing = false;  // SINE_AUDIT_RETURNS is set
double returned = 0;     // what the replacement returns

double replacement(double) { return returned; }

// The address that the binding of NAME to VALUE is to take.
std::uintptr_t bound(const char *name, std::uintptr_t value)
{
    if (!replacing || std::strcmp(name, "sin") != 0)
        return value;
    return reinterpret_cast<std::uintptr_t>(&replacement);
}

void report(const char *name, std::uintptr_t value, std::uintptr_t defcook)
{
    if (std::strcmp(name, "sin") != 0)
        return;
    const auto *object = reinterpret_cast<const link_map *>(defcook);
    char line[4096];
    const int n = std::snprintf(line, sizeof line, "%s %#jx\n", object->l_name,
                                static_cast<std::uintmax_t>(value - object->l_addr));
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line && write(3, line, static_cast<std::size_t>(n)) < 0) {
        // No descriptor 3: nobody asked.
    }
}

} // namespace

extern "C" {

unsigned la_version(unsigned)
{
    if (const char *number = std::getenv("SINE_AUDIT_RETURNS")) {
        replacing = true;
        returned = std::strtod(number, nullptr);
    }
    return LAV_CURRENT;
}

// The cookie of an object is its link_map, so that la_symbind knows which
// object a symbol was bound to.
unsigned la_objopen(link_map *map, Lmid_t, std::uintptr_t *cookie)
{
    *cookie = reinterpret_cast<std::uintptr_t>(map);
    return LA_FLG_BINDTO | LA_FLG_BINDFROM;
}

std::uintptr_t la_symbind32(Elf32_Sym *sym, unsigned, std::uintptr_t *, std::uintptr_t *defcook, unsigned *,
                            const char *name)
{
    report(name, sym->st_value, *defcook);
    return bound(name, sym->st_value);
}

std::uintptr_t la_symbind64(Elf64_Sym *sym, unsigned, std::uintptr_t *, std::uintptr_t *defcook, unsigned *,
                            const char *name)
{
    report(name, sym->st_value, *defcook);
    return bound(name, sym->st_value);
}

} // extern "C"
