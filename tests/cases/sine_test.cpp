// The sine's code path: the digits do not depend on which of glibc's
// implementations of sin the program is bound to, and a sine that gives a
// value outside the formatting's range (NaN, or a declination of 100 or
// more) is reported as an internal error with status 1, not printed or
// crashed on.  Both swap what the program's sin is through the audit
// library (audit.h), which only glibc's dynamic loader loads: a static
// program, or one of another architecture than the suite, skips them.

#include <string>

#include "harness/audit.h"
#include "harness/cases.h"
#include "harness/elf.h"

namespace suite {
namespace {

// GoogleTest prints each case by its name (cases.h).
using suite::operator<<;

// An invocation with GLIBC_TUNABLES=TUNABLES, or none if empty.
Invocation tuned(const std::string &tunables)
{
    Invocation inv;
    inv.env = environment_without(inv.env, {"GLIBC_TUNABLES=", "LD_AUDIT="});
    if (!tunables.empty())
        inv.env.push_back("GLIBC_TUNABLES=" + tunables);
    return inv;
}

// glibc picks its sin when the program starts, from the processor's
// features; masking them with GLIBC_TUNABLES selects its other x86-64
// implementations, which must print the same digits.  The audit library
// reports which implementation the program's calls were bound to, so that
// each case also shows that its mask chose another one than the
// processor's own features do.  Those runs start the program itself; under
// a launcher, the masked table is checked once more through it.
struct SineCase {
    const char *name;
    const char *mask;
};

class SineCodePath : public testing::TestWithParam<SineCase> {
protected:
    void SetUp() override
    {
        const std::string &program = command.back();
        const Elf elf = elf_of(program);
        const std::string loader = elf.machine == 62 ? elf.interpreter : "";  // EM_X86_64
        if (loader.find("/ld-linux-x86-64.so") == std::string::npos)
            GTEST_SKIP() << program << " is not an x86-64 program that glibc's dynamic loader starts (its loader: '"
                         << loader << "'): glibc's alternative sines are x86-64's, and only that loader's choice "
                         << "can be watched";
#if defined(__x86_64__)
        // What the processor has, asked directly, whatever GLIBC_TUNABLES
        // says in this process.
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            GTEST_SKIP() << "the processor has no AVX2 and FMA, so the masks leave it the sine it has anyway";
#else
        GTEST_SKIP() << "the test suite is no x86-64 program, so it cannot ask the processor for its features";
#endif
        std::string missing;
        audit = audit_library(missing);
        if (audit.empty())
            SKIP_FOR_MISSING(missing);
    }

    std::string audit;  // the audit library
};

TEST_P(SineCodePath, SameTableFromAnotherSine)
{
    const AuditedRun plain = audited_run(tuned(""), audit);
    ASSERT_TRUE(plain.result.exited_with(0)) << plain.result << "\n" << plain.result.err;
    ASSERT_NE(plain.sine, "") << "the audit library saw no binding of sin: did the dynamic loader load it?";
    const std::string tunables = std::string("glibc.cpu.hwcaps=") + GetParam().mask;
    const AuditedRun masked = audited_run(tuned(tunables), audit);
    EXPECT_NE(masked.sine, plain.sine) << "GLIBC_TUNABLES=" << tunables << " left sin where it was";
    EXPECT_TRUE(printed_the_table(masked.result));
    if (command.size() > 1) {
        EXPECT_TRUE(printed_the_table(run(tuned(tunables)))) << "under " << command.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, SineCodePath,
                         testing::Values(SineCase{"AvxWithoutFma", "-AVX2,-FMA"},
                                         SineCase{"Sse2Only", "-AVX2,-FMA,-FMA4,-AVX"}),
                         ByName());

// A sine that no correct libm returns, bound in place of the program's by
// the audit library: the value 23.45 times it is outside what the
// formatting writes, |value| < 100, and the program must say so and stop
// before it writes any of the table.
struct OutOfRangeCase {
    const char *name;
    const char *sine;  // what the program's sin returns once bound, as strtod reads it
};

class SineOutOfRange : public testing::TestWithParam<OutOfRangeCase> {
protected:
    void SetUp() override
    {
        if (const std::string why = why_program_cannot_be_audited(); !why.empty())
            GTEST_SKIP() << why;
        std::string missing;
        audit = audit_library(missing);
        if (audit.empty())
            SKIP_FOR_MISSING(missing);
    }

    std::string audit;  // the audit library
};

TEST_P(SineOutOfRange, InternalErrorWithStatus1)
{
    const AuditedRun r = audited_run(tuned(""), audit, GetParam().sine);
    ASSERT_NE(r.sine, "") << "the audit library saw no binding of sin, so the program kept its own: did the "
                          << "dynamic loader load it?";
    EXPECT_TRUE(r.result.exited_with(1)) << r.result;
    EXPECT_EQ(r.result.err, "declination: internal error: value outside the range of the formatting\n");
    EXPECT_TRUE(printed(r.result, ""));
}

INSTANTIATE_TEST_SUITE_P(Sines, SineOutOfRange,
                         testing::Values(OutOfRangeCase{"NotANumber", "nan"},
                                         // 100 / 23.45: the value rounds to exactly 100, the
                                         // first outside the range.
                                         OutOfRangeCase{"HundredExactly", "4.264392324093817"},
                                         OutOfRangeCase{"MinusHundredExactly", "-4.264392324093817"},
                                         OutOfRangeCase{"FarOutside", "100"}),
                         ByName());

} // namespace
} // namespace suite
