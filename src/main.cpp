// declination - print the Sun's declination for each day of a 365-day year
//
// Writes 365 lines "DAY  DEGREES" to standard output, day 1 to day 365, with
// the declination from Cooper's equation
//
//     23.45 * sin(6.28 * (284 + day) / 365)
//
// in radians, the full turn written as 6.28 rather than 2 pi.  The arithmetic
// is IEEE-754 double precision, one rounding per step in the order written;
// the result is then rounded to single precision, and that value is printed
// with six decimals.  Both choices show in the printed digits (6.28 in every
// line, the single-precision rounding in the sixth decimal of many), so they
// are kept exactly.
//
// The program reads no arguments, environment, files or input.  The table is
// built in a local buffer and written with as few write(2) calls as the
// system allows.  If any of it cannot be written, the program says why on
// standard error and exits with status 1; a write that takes no bytes of a
// non-empty table counts as a full device, as it does for other Unix tools.

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include <unistd.h>

// The digits depend on every step being one IEEE-754 operation at its own
// precision.  Refuse builds that would quietly print something else.
static_assert(std::numeric_limits<double>::is_iec559 &&
                  std::numeric_limits<float>::is_iec559,
              "declination needs IEEE-754 float and double");
// FLT_EVAL_METHOD 1 evaluates float operations in double, which changes
// nothing here: every step is a double operation already, and the one
// narrowing to float is an explicit conversion.  2 (x87) carries doubles in
// long double and would round twice.
#if !defined(FLT_EVAL_METHOD) || (FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != 1)
#error "declination needs FLT_EVAL_METHOD 0 or 1 (no excess precision in double: SSE2 maths, not -mfpmath=387)"
#endif
#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__)
#error "declination must not be built with -ffast-math or its reordering options"
#endif
#if defined(__clang__)
// clang's -funsafe-math-optimizations and friends leave no macro to test;
// keep this file's floating point exact whatever the command line says.
#pragma float_control(precise, on)
#endif

int main()
{
    constexpr std::uint32_t first_day = 1;
    constexpr std::uint32_t last_day = 365;

    // The longest lines, such as "355  -23.449982\n", are 16 bytes.
    char table[(last_day - first_day + 1) * 16];
    char *const end = table + sizeof table;
    char *p = table;
    const auto overflow = [] {
        std::fputs("declination: internal error: table buffer too small\n", stderr);
        return 1;
    };

    for (std::uint32_t day = first_day; day <= last_day; ++day) {
        const double angle = static_cast<double>(day + 284) * 6.28 / 365.0;
        const float declination = static_cast<float>(23.45 * std::sin(angle));

        // Each piece is checked against the end of the table, so a line
        // longer than planned stops the program instead of overrunning.
        const auto d = std::to_chars(p, end, day);
        if (d.ec != std::errc() || end - d.ptr < 2)
            return overflow();
        p = d.ptr;
        *p++ = ' ';
        *p++ = ' ';
        const auto v = std::to_chars(p, end, static_cast<double>(declination),
                                     std::chars_format::fixed, 6);
        if (v.ec != std::errc() || v.ptr == end)
            return overflow();
        p = v.ptr;
        *p++ = '\n';
    }

    for (const char *q = table; q < p;) {
        const ssize_t n = write(STDOUT_FILENO, q, static_cast<std::size_t>(p - q));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // write(2) leaves errno alone when it returns 0.
            std::fprintf(stderr, "declination: write error: %s\n",
                         std::strerror(n < 0 ? errno : ENOSPC));
            return 1;
        }
        q += n;
    }
    return 0;
}
