// The table: one run with nothing unusual prints the whole expected table,
// tests/expected.txt, byte for byte.  A table that differs fails with the
// first line that differs, expected and actual, and with each telling day
// that is wrong: the first and last lines, the extremes, and the days on
// either side of each sign change.

#include "harness/cases.h"

namespace suite {
namespace {

// The telling days' values, as published for the 6.28 turn and the
// single-precision value, and what a wrong value there means.
TEST(Table, IsTheExpectedTableByteForByte)
{
    const Result r = run({});
    EXPECT_TRUE(printed_the_table(r));
    EXPECT_EQ(r.out.size(), 5448u);
    const struct {
        int day;
        const char *value;
        const char *meaning;
    } telling[] = {
        {1, "-23.022791", "the first line; the double product would print -23.022790"},
        {81, "-0.074695", "the last negative value before the March sign change"},
        {82, "0.328762", "the first positive value"},
        {172, "23.449196", "the largest value"},
        {263, "0.313768", "the last positive value"},
        {264, "-0.089691", "the first negative value after the September sign change"},
        {355, "-23.449982", "the smallest value; the double product would print -23.449981"},
        {365, "-23.108854", "the last line"},
    };
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 365u);
    for (const auto &t : telling)
        EXPECT_EQ(lines[static_cast<std::size_t>(t.day - 1)], std::to_string(t.day) + "  " + t.value)
            << "day " << t.day << ", " << t.meaning;
}

} // namespace
} // namespace suite
