// declination - print the Sun's declination for each day of a 365-day year
//
// Writes 365 lines "DAY  DEGREES" to standard output, day 1 to day 365, with
// the declination from Cooper's equation
//
//     23.45 * sin(6.28 * (284 + day) / 365)
//
// in radians, the full turn written as 6.28 rather than 2 pi.  The arithmetic
// is double precision in the order written; the result is then rounded to
// single precision, and that value is printed with six decimals.  Both
// choices show in the printed digits (6.28 in every line, the
// single-precision rounding in the sixth decimal of many), so they are kept
// exactly.
//
// The program reads no arguments, environment, files or input.  The table is
// built in a local buffer and written with as few write(2) calls as the
// system allows, then standard output is closed, since some file systems
// report a full disk or quota only then.  If any of it cannot be written, the
// program says why on standard error and exits with status 1; a write that
// takes no bytes of a non-empty table counts as a full device, as it does
// for other Unix tools.

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "fixed6.h"

static_assert(std::numeric_limits<double>::is_iec559,
              "declination needs IEEE-754 double precision");

int main()
{
    constexpr std::uint32_t first_day = 1;
    constexpr std::uint32_t last_day = 365;
    // The day is written with at most three digits.
    static_assert(last_day < 999, "the day's digits are counted up to 999");

    // Room for every line at its longest: the day, two spaces, the value and
    // the line feed.  The table's real lines are at most 16 bytes, such as
    // "355  -23.449982\n"; it never fills the buffer.
    constexpr std::size_t longest_line = 3 + 2 + fixed6_max + 1;
    char table[(last_day - first_day + 1) * longest_line];
    char *p = table;

    // Says "declination: WHAT: REASON" on standard error and gives status 1.
    // Built and written in one piece, with nothing that needs stdio.
    const auto fail = [](const char *what, const char *reason) {
        char message[256] = "declination: ";
        std::strncat(message, what, sizeof message - std::strlen(message) - 1);
        std::strncat(message, ": ", sizeof message - std::strlen(message) - 1);
        std::strncat(message, reason, sizeof message - std::strlen(message) - 2);
        std::strcat(message, "\n");
        // Nothing is left to report a failure of this write to.
        const ssize_t written = write(STDERR_FILENO, message, std::strlen(message));
        static_cast<void>(written);
        return 1;
    };

    // The day's digits, counted up in decimal alongside the day; the text is
    // day_digits[day_first] to the end.
    char day_digits[3] = {'0', '0', '0' + first_day};
    int day_first = 2;

    for (std::uint32_t day = first_day; day <= last_day; ++day) {
        const double angle = static_cast<double>(day + 284) * 6.28 / 365.0;
        // The rounding to single precision shows in the sixth decimal, so it
        // must really happen.  Storing into a volatile float makes it: the
        // object holds a float, whatever precision the compiler keeps in
        // registers (x87's extended precision, where a C++ cast alone is not
        // always rounded) and whatever licence fast-math options give it.
        // The steps before it cannot move the product far enough to change
        // a line under any such option; tests/make_expected.py measures by
        // how far.
        volatile float narrowed = static_cast<float>(23.45 * std::sin(angle));
        const float declination = narrowed;

        if (day_first == 0)
            *p++ = day_digits[0];
        if (day_first <= 1)
            *p++ = day_digits[1];
        *p++ = day_digits[2];
        *p++ = ' ';
        *p++ = ' ';
        p = put_fixed6(p, declination);
        if (!p)
            return fail("internal error", "value outside the range of the formatting");
        *p++ = '\n';

        int i = 2;
        while (day_digits[i] == '9')
            day_digits[i--] = '0';
        ++day_digits[i];
        if (i < day_first)
            day_first = i;
    }

    for (const char *q = table; q < p;) {
        const ssize_t n = write(STDOUT_FILENO, q, static_cast<std::size_t>(p - q));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)  // write(2) leaves errno alone when it returns 0
            return fail("write error", std::strerror(n < 0 ? errno : ENOSPC));
        q += n;
    }
    // Network and FUSE file systems may say only here that the data did not
    // fit.  Linux releases the descriptor even when close fails, so there is
    // nothing to retry; EINTR (possible only if a signal handler ran, and
    // the program installs none) leaves it unknown whether the data was
    // kept, and is reported like any other failure rather than taken for
    // success.
    if (close(STDOUT_FILENO) != 0)
        return fail("write error", std::strerror(errno));
    return 0;
}
