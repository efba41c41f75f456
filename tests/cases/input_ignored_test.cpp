// Input and locale ignored: nothing the program could be handed changes
// what it prints, neither arguments (option-like or odd), nor an empty
// environment, nor a standard input closed or one that never ends, nor a
// locale whose decimal separator is a comma, set by LC_ALL, LANG or
// LC_NUMERIC, nor the smallest stack that a program of its build starts in.
// Each locale is built with localedef once in a run of the suite
// (locales.h), and each case first checks that the C library reads its
// decimal comma; they skip without localedef or the locale sources, by the
// rule of cases.h.  The stack's case skips where address space
// randomization cannot be turned off, and for a program of another
// architecture, which an emulator runs on a stack of its own.  (glibc's other sines are
// sine_test.cpp's.)

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness/cases.h"
#include "harness/elf.h"
#include "harness/locales.h"
#include "harness/streams.h"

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

// The smallest stack: the floor, a program of the same build that only
// writes the table (--floor), needs as much stack as the C library's
// start-up, and the program must need no more.  Whether a start fits in a
// stack limit depends on where the kernel puts the top of the stack, at
// random, and on the strings of the arguments; so these runs are made
// without address space randomization, each through a link of the same
// name's length in one scratch folder, and the case finds the floor's
// tightest fit: the smallest limit it starts in, and then the longest
// argument it still starts with there.  The program, given as long an
// argument in that limit, must print the whole table.  Valgrind gives the
// program a stack as large as the limit, so the case holds under it too.
class SmallestStack : public testing::Test {
protected:
    void SetUp() override
    {
        if (floor_program.empty())
            GTEST_SKIP() << "the suite was given no floor program (--floor)";
        // qemu-user gives the program a stack of its own, of 8 MiB at
        // least, and the limit bounds only the emulator's own, whose need
        // grows with the code it translates.
        if (foreign_program())
            GTEST_SKIP() << command.back() << " is of another architecture than the test suite, so an emulator "
                         << "runs it, on a stack of the emulator's own whatever the limit";
        std::string dir = scratch_template("declination_stack");
        ASSERT_NE(mkdtemp(dir.data()), nullptr) << error_text("mkdtemp " + dir);
        folder = dir;
        for (const auto &[link, target] : {std::pair{&floor_link, floor_program}, {&program_link, command.back()}}) {
            *link = folder + "/" + (link == &floor_link ? "f" : "p");
            ASSERT_EQ(symlink(std::filesystem::absolute(target).c_str(), link->c_str()), 0) << error_text(*link);
        }
    }
    void TearDown() override
    {
        for (const std::string *link : {&floor_link, &program_link})
            if (!link->empty())
                unlink(link->c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
    }

    std::string folder, floor_link, program_link;
};

TEST_F(SmallestStack, WhereTheFloorFitsTightest)
{
    const auto page = static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    // LINK started as the program is, with an argument of 1 + PAD bytes,
    // in a stack limit of PAGES pages.
    const auto start = [&](const std::string &link, rlim_t pages, rlim_t pad) {
        Invocation inv;
        inv.env = {};
        inv.stack_limit = pages * page;
        inv.fixed_addresses = true;
        std::vector<std::string> argv = command;
        argv.back() = link;
        argv.push_back(std::string(1 + pad, 'x'));
        return spawn(argv, inv);
    };
    Result r = start(floor_link, 1, 0);
    if (r.unstarted == Unstarted::personality)
        GTEST_SKIP() << "address space randomization cannot be turned off here, so a start's fit in a stack "
                     << "limit is left to chance: " << r.why_unstarted;
    const auto floor_starts = [&](rlim_t pages, rlim_t pad) {
        r = start(floor_link, pages, pad);
        return r.unstarted == Unstarted::no && printed_the_table(r);
    };
    // The smallest limit: doubled until the floor starts, then halved back.
    constexpr rlim_t most_pages = rlim_t{1} << 16;
    rlim_t fits = 1;
    while (!floor_starts(fits, 0)) {
        ASSERT_LT(fits, most_pages) << "the floor " << floor_program << " starts in no stack limit up to "
                                    << most_pages << " pages: " << r << "\n" << r.err;
        fits *= 2;
    }
    for (rlim_t too_few = fits / 2; fits - too_few > 1;) {
        const rlim_t mid = too_few + (fits - too_few) / 2;
        (floor_starts(mid, 0) ? fits : too_few) = mid;
    }
    // The longest argument it still starts with there, of at most a page.
    rlim_t pad = 0;
    for (rlim_t too_long = page; too_long - pad > 1;) {
        const rlim_t mid = pad + (too_long - pad) / 2;
        (floor_starts(fits, mid) ? pad : too_long) = mid;
    }
    EXPECT_TRUE(printed_the_table(start(program_link, fits, pad)))
        << "in a stack limit of " << fits * page << " bytes, in which the floor " << floor_program
        << " starts with an argument of " << 1 + pad << " bytes, the program did not with as long a one: it "
        << "needs more stack than the C library's start-up";
}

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
