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
// built in a buffer and written with as few write(2) calls as the system
// allows, then standard output is closed, since some file systems
// report a full disk or quota only then.  If any of it cannot be written, the
// program says why in one line on standard error and exits with status 1.
// The table and that line are written alike: a write cut short is continued
// from where it stopped, one interrupted by a signal is made again, and one
// that takes no bytes of what is left counts as a full device, as it does
// for other Unix tools.

// Only C headers: the program is built against glibc and against musl,
// and the C++ library's wrappers of them (<cmath>, <cstring>, <limits>)
// compile against glibc's headers only.
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#ifndef __GLIBC__
#include <sys/syscall.h>
#endif

#include "fixed6.h"

static_assert(FLT_RADIX == 2 && DBL_MANT_DIG == 53 && DBL_MIN_EXP == -1021 && DBL_MAX_EXP == 1024,
              "declination needs IEEE-754 double precision");

int main()
{
    constexpr uint32_t first_day = 1;
    constexpr uint32_t last_day = 365;
    static_assert(last_day <= 999, "the day is written with at most three digits");

    // Room for every line at its longest: the day, two spaces, the value and
    // the line feed, 16 bytes, such as "355  -23.449982\n".  Not every line
    // is that long, so the table never fills the buffer.  The buffer is in
    // static storage, not on main's stack, so that the program needs no
    // more stack than the C library's own start-up, as a program that only
    // wrote the table would: with its 5.8 KB there, the dynamic program was
    // killed by SIGSEGV before writing anything in some of its starts under
    // a small stack limit (ulimit -s 16) that the start-up fits in.
    constexpr size_t longest_line = 3 + 2 + fixed6_max + 1;
    static char table[(last_day - first_day + 1) * longest_line];
    char *p = table;

    // Writes the LENGTH bytes at DATA to descriptor FD, continuing a write
    // cut short and making again one that a signal interrupted: a write
    // fails with EINTR only if it wrote nothing, so nothing is lost or
    // repeated.  Returns 0 once all are written, else the reason as an
    // errno value: a write that takes no bytes leaves errno alone, and
    // counts as a full device.
    const auto write_all = [](int fd, const char *data, size_t length) {
        for (const char *const end = data + length; data < end;) {
            const ssize_t n = write(fd, data, static_cast<size_t>(end - data));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : ENOSPC;
            data += n;
        }
        return 0;
    };

    // Says "declination: WHAT: REASON" on standard error and gives status 1.
    // Built in one piece, with nothing that needs stdio, and written like
    // the table.
    const auto fail = [&write_all](const char *what, const char *reason) {
        char message[256] = "declination: ";
        strncat(message, what, sizeof message - strlen(message) - 1);
        strncat(message, ": ", sizeof message - strlen(message) - 1);
        strncat(message, reason, sizeof message - strlen(message) - 2);
        strcat(message, "\n");
        // Nothing is left to report a failure of this write to; the status
        // says that the table did not go out.
        static_cast<void>(write_all(STDERR_FILENO, message, strlen(message)));
        return 1;
    };

    for (uint32_t day = first_day; day <= last_day; ++day) {
        const double angle = static_cast<double>(day + 284) * 6.28 / 365.0;
        // The value is narrowed to single precision, which shows in the
        // sixth decimal of many lines, so the narrowing must not be left
        // out.  The volatile guarantees it: the stored object is a float,
        // and what is read back is that float's value, however wide the
        // compiler keeps the expression before it and whatever fast-math
        // options allow.  The steps before it cannot move the product far
        // enough to change a line under any such option;
        // tests/make_expected.py measures by how far.
        volatile float narrowed = static_cast<float>(23.45 * sin(angle));
        const float declination = narrowed;

        if (day >= 100)
            *p++ = static_cast<char>('0' + day / 100);
        if (day >= 10)
            *p++ = static_cast<char>('0' + day % 100 / 10);
        *p++ = static_cast<char>('0' + day % 10);
        *p++ = ' ';
        *p++ = ' ';
        p = put_fixed6(p, declination);
        if (!p)
            return fail("internal error", "value outside the range of the formatting");
        *p++ = '\n';
    }

    if (const int error = write_all(STDOUT_FILENO, table, static_cast<size_t>(p - table)))
        return fail("write error", strerror(error));
    // Network and FUSE file systems may say only here that the data did not
    // fit.  Linux releases the descriptor even when close fails, so a close,
    // unlike a write, is never made again.  It can fail with EINTR although
    // the program installs no signal handler (a stop signal that interrupts
    // a FUSE file system's flush, say), and then whether the data was kept
    // is unknown: that is reported like any other failure rather than taken
    // for success.  glibc's close() passes that EINTR on; musl's (and
    // Bionic's) returns 0 for it.  Built against any C library but glibc,
    // whichever the compiler's own is, the program makes the system call
    // itself, so that it sees what the kernel said.
#ifdef __GLIBC__
    const int closed = close(STDOUT_FILENO);
#else
    const long closed = syscall(SYS_close, STDOUT_FILENO);
#endif
    if (closed != 0)
        return fail("write error", strerror(errno));
    return 0;
}
