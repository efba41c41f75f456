// Input and locale ignored: nothing the program could be handed changes
// what it prints, neither arguments (option-like or odd), nor an empty
// environment, nor a standard input closed or one that never ends, nor a
// locale whose decimal separator is a comma, set by LC_ALL, LANG or
// LC_NUMERIC.  Each locale is built with localedef once in a run of the
// suite (locales.h), and each case first checks that the C library reads
// its decimal comma; they skip without localedef or the locale sources, by
// the rule of cases.h.  (glibc's other sines are sine_test.cpp's.)

#include <string>

#include "harness/cases.h"
#include "harness/elf.h"
#include "harness/locales.h"

namespace suite {
namespace {

// GoogleTest prints each case by its name (cases.h).
using suite::operator<<;

// Nothing the program could be handed changes what it prints.
struct InputCase {
    const char *name;
    Invocation inv;
};

class InputIgnored : public testing::TestWithParam<InputCase> {};

TEST_P(InputIgnored, SameTable)
{
    EXPECT_TRUE(printed_the_table(run(GetParam().inv)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputIgnored,
    testing::Values(
        InputCase{"OptionLikeArguments", invocation([](auto &i) { i.args = {"--help", "--version", "-n", "366"}; })},
        InputCase{"OddArguments", invocation([](auto &i) { i.args = {"", "-", " 1", "\xff\xfe", "day 366"}; })},
        InputCase{"EmptyEnvironment", invocation([](auto &i) { i.env = {}; })},
        InputCase{"StdinClosed", invocation([](auto &i) { i.in = In::Closed; })},
        // A program that read its input to the end would wait for ever.
        InputCase{"StdinNeverEnds", invocation([](auto &i) {
                      i.in = In::NeverEnds;
                      i.time_limit = short_limit;
                  })}),
    ByName());

// Locales whose decimal separator is a comma, built for the test from the
// system's locale sources, so that a program that followed the locale
// would print "-23,022791" and be caught.
struct LocaleCase {
    const char *name;
    const char *locale;    // built with localedef: LANGUAGE_TERRITORY.UTF-8
    const char *variable;  // set to the locale; LANG and LC_* are cleared
};

class LocaleIgnored : public testing::TestWithParam<LocaleCase> {
protected:
    // Each locale is built once in a run of the suite, when a case first
    // needs it (locales.h).
    static void TearDownTestSuite() { forget_locales(); }

    void SetUp() override
    {
        // localedef writes this machine's byte order, and a C library of
        // the other one ignores such files, as if the locale were missing.
        if (elf_of(command.back()).big_endian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__))
            GTEST_SKIP() << command.back() << " has the other byte order, whose C library cannot read "
                         << "the locales built here";
        const LocaleBuilt made = comma_locale(GetParam().locale);
        if (made.outcome == LocaleBuilt::missing)
            SKIP_FOR_MISSING(made.why);
        ASSERT_EQ(made.outcome, LocaleBuilt::yes) << made.why;
    }
};

TEST_P(LocaleIgnored, SameTable)
{
    Invocation inv;
    inv.env = environment_without(inv.env, {"LANG=", "LC_", "LOCPATH=", "LANGUAGE="});
    inv.env.push_back("LOCPATH=" + locale_path());
    inv.env.push_back(std::string(GetParam().variable) + "=" + GetParam().locale);
    EXPECT_TRUE(printed_the_table(run(inv)));
}

INSTANTIATE_TEST_SUITE_P(Cases, LocaleIgnored,
                         testing::Values(LocaleCase{"GermanLcAll", "de_DE.UTF-8", "LC_ALL"},
                                         LocaleCase{"GermanLang", "de_DE.UTF-8", "LANG"},
                                         LocaleCase{"FrenchLcNumeric", "fr_FR.UTF-8", "LC_NUMERIC"}),
                         ByName());

} // namespace
} // namespace suite
