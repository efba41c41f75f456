// The sine's code path: the digits do not depend on which of glibc's
// implementations of sin the program is bound to, a wrong sine that keeps
// the values in range but makes every line as long as it can be gives the
// widest table whole, and a sine that gives a value outside the
// formatting's range (NaN, or a declination of 100 or more) is reported as
// an internal error with status 1, not printed or crashed on.  All swap
// what the program's sin is through the audit library (audit.h), which
// only glibc's dynamic loader loads: a static program, or one of another
// architecture than the suite, skips them.  The suite finds the library
// beside itself through /proc/self/exe, and without /proc they skip by the
// rule of cases.h.
//
// SineCodePath, glibc's other x86-64 sines chosen by masks of
// GLIBC_TUNABLES, also skips on a processor without AVX2 and FMA, where the
// masks change nothing.  WidestTable's tables, 5732 bytes, take as much of
// the buffer the program builds them in as any table can: under the
// sanitizers an overrun of that buffer shows even where it does not crash.

#include <elf.h>

#include <cstddef>
#include <string>
#include <vector>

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

// The cases whose parameter CASE runs the program with the audit library
// (audit.h).  SetUp skips where the program cannot load it, and finds it
// beside the suite; a fixture with more to ask of the program asks first,
// in a SetUp of its own that ends with this one.
template <class Case>
class AuditedSine : public testing::TestWithParam<Case> {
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

    // Whether the audit library saw the program's sin bound, which it
    // reports, and where it binds a sine of its own, to that one.
    static testing::AssertionResult bound(const AuditedRun &r)
    {
        if (r.sine.empty())
            return testing::AssertionFailure() << "the audit library saw no binding of sin, so it neither "
                                               << "knows nor chose the program's sine: did the dynamic loader "
                                               << "load it?";
        return testing::AssertionSuccess();
    }

    std::string audit;  // the audit library
};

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

class SineCodePath : public AuditedSine<SineCase> {
protected:
    void SetUp() override
    {
        const std::string &program = command.back();
        const Elf elf = elf_of(program);
        if (elf.machine != EM_X86_64)
            GTEST_SKIP() << program << " is not an x86-64 program: glibc's alternative sines are x86-64's";
        if (elf.interpreter.find("/ld-linux-x86-64.so") == std::string::npos)
            GTEST_SKIP() << program << " is not started by glibc's dynamic loader ("
                         << (elf.interpreter.empty() ? "it has no loader" : "its loader: " + elf.interpreter)
                         << "), whose choice of sine is the one that can be watched";
#if defined(__x86_64__)
        // What the processor has, asked directly, whatever GLIBC_TUNABLES
        // says in this process.
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            GTEST_SKIP() << "the processor has no AVX2 and FMA, so the masks leave it the sine it has anyway";
#else
        GTEST_SKIP() << "the test suite is no x86-64 program, so it cannot ask the processor for its features";
#endif
        AuditedSine::SetUp();
    }
};

TEST_P(SineCodePath, SameTableFromAnotherSine)
{
    const AuditedRun plain = audited_run(tuned(""), audit);
    ASSERT_TRUE(plain.result.exited_with(0)) << plain.result << "\n" << plain.result.err;
    ASSERT_TRUE(bound(plain));
    const std::string tunables = std::string("glibc.cpu.hwcaps=") + GetParam().mask;
    const AuditedRun masked = audited_run(tuned(tunables), audit);
    EXPECT_NE(masked.sine, plain.sine) << "GLIBC_TUNABLES=" << tunables << " left sin where it was";
    EXPECT_TRUE(printed_the_table(masked.result));
    if (command.size() > 1) {
        EXPECT_TRUE(printed_the_table(run(tuned(tunables)))) << "under " << command.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SineCodePath,
                         testing::Values(SineCase{"AvxWithoutFma", "-AVX2,-FMA"},
                                         SineCase{"Sse2Only", "-AVX2,-FMA,-FMA4,-AVX"}),
                         ByName());

// A sine that no correct libm returns, but in range: 23.45 times it is a
// value with a sign and two integer digits, so that every line is as long
// as it can be.  The program must print that table whole, and exit with
// status 0.
struct WidestCase {
    const char *name;
    const char *sine;   // what the program's sin returns once bound, as strtod reads it
    const char *value;  // what each line then shows: 23.45 times it, in single precision, to six decimals
};

class WidestTable : public AuditedSine<WidestCase> {};

TEST_P(WidestTable, EveryLineAtItsLongest)
{
    const AuditedRun r = audited_run(tuned(""), audit, GetParam().sine);
    ASSERT_TRUE(bound(r));
    // A compiler may work out the sine of the first days itself, at build
    // time (g++ -O2 takes the first day out of the loop and folds its
    // sine), so those lines may be the real table's, where they are as
    // long as the line the bound sine gives.
    const std::vector<std::string> printed_lines = lines_of(r.result.out);
    const std::vector<std::string> real = lines_of(expected_table);
    std::string widest;
    bool folded = true;  // every line so far is the real table's
    for (std::size_t day = 1; day <= real.size(); ++day) {
        const std::string line = std::to_string(day) + "  " + GetParam().value;
        folded = folded && day <= printed_lines.size() && printed_lines[day - 1] == real[day - 1] &&
                 real[day - 1].size() == line.size();
        widest += (folded ? real[day - 1] : line) + "\n";
    }
    EXPECT_TRUE(r.result.exited_with(0)) << r.result;
    EXPECT_EQ(r.result.err, "");
    EXPECT_TRUE(printed(r.result, widest));
}

INSTANTIATE_TEST_SUITE_P(Cases, WidestTable,
                         testing::Values(
                             // 23.45 is no float: the nearest is 23.4500007629394531.
                             WidestCase{"MinusOne", "-1", "-23.450001"},
                             // The product is -99.9999924, whose nearest float is the
                             // largest below 100, 99.99999237060546875.
                             WidestCase{"NearlyMinusHundred", "-4.264392", "-99.999992"}),
                         ByName());

// A sine that no correct libm returns, bound in place of the program's by
// the audit library: the value 23.45 times it is outside what the
// formatting writes, |value| < 100, and the program must say so and stop
// before it writes any of the table.
struct OutOfRangeCase {
    const char *name;
    const char *sine;  // what the program's sin returns once bound, as strtod reads it
};

class SineOutOfRange : public AuditedSine<OutOfRangeCase> {};

TEST_P(SineOutOfRange, InternalErrorWithStatus1)
{
    const AuditedRun r = audited_run(tuned(""), audit, GetParam().sine);
    ASSERT_TRUE(bound(r));
    EXPECT_TRUE(r.result.exited_with(1)) << r.result;
    EXPECT_EQ(r.result.err, "declination: internal error: value outside the range of the formatting\n");
    EXPECT_TRUE(printed(r.result, ""));
}

INSTANTIATE_TEST_SUITE_P(Cases, SineOutOfRange,
                         testing::Values(OutOfRangeCase{"NotANumber", "nan"},
                                         // 100 / 23.45: the value rounds to exactly 100, the
                                         // first outside the range.
                                         OutOfRangeCase{"HundredExactly", "4.264392324093817"},
                                         OutOfRangeCase{"MinusHundredExactly", "-4.264392324093817"},
                                         OutOfRangeCase{"FarOutside", "100"}),
                         ByName());

} // namespace
} // namespace suite
