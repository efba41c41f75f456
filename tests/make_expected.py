#!/usr/bin/env python3
"""Derive the expected declination table without the C++ program or the C library.

Each step follows the program's arithmetic: the angle (day + 284) * 6.28 / 365.0
in IEEE-754 double precision (Python floats), the sine worked out to 60 decimal
digits with a Taylor series and rounded once to the nearest double, the product
with 23.45 in double precision, that product rounded to single precision, and the
single-precision value printed with six decimals.  Python's own decimal and
formatting code does the sine and the rounding, so the table does not depend on
libm's sin or on printf.

It also measures how far the table is from depending on the sine's last bits:
for every day, how many units in the last place (ulps) the double-precision sine
can move, down and up, before that day's line changes.  The smallest of these
over the year is the number of ulps of error in sin that every line survives.

Usage: make_expected.py > expected.txt
       make_expected.py --margin THRESHOLD
           report that number, the tightest day, and fail if it is below THRESHOLD
"""
import decimal
import struct
import sys

decimal.getcontext().prec = 60
TWO_PI = 2 * decimal.Decimal(
    "3.14159265358979323846264338327950288419716939937510582097494459")


def sine(x: float) -> float:
    """sin(x) for a double x, correctly rounded to double."""
    d = decimal.Decimal(x) % TWO_PI          # exact decimal value of x, reduced
    term, total, k = d, d, 1
    while abs(term) > decimal.Decimal(10) ** -70:
        term = -term * d * d / ((2 * k) * (2 * k + 1))
        total += term
        k += 1
    return float(total)                      # rounds to nearest double


def to_single(x: float) -> float:
    """Round a double to single precision, to nearest with ties to even."""
    return struct.unpack("f", struct.pack("f", x))[0]


def angle_of(day: int) -> float:
    return float(day + 284) * 6.28 / 365.0


def line(day: int, sin_value: float) -> str:
    return "%d  %.6f\n" % (day, to_single(23.45 * sin_value))


def moved(x: float, ulps: int) -> float:
    """The double ULPS representable values above x (below it for negative ULPS)."""
    bits = struct.unpack("<q", struct.pack("<d", x))[0]
    step = ulps if x > 0 else -ulps   # sign and magnitude: a negative grows downwards
    return struct.unpack("<d", struct.pack("<q", bits + step))[0]


def survives(day: int, s: float, direction: int) -> int:
    """How many ulps s can move in DIRECTION (+1 or -1) with the line unchanged.

    The line is a monotonic function of the sine, so once it changes it stays
    changed: search for the first change by doubling, then by halving.
    """
    same = line(day, s)
    ok, bad = 0, 1
    while line(day, moved(s, direction * bad)) == same:
        ok, bad = bad, bad * 2
    while bad - ok > 1:
        mid = (ok + bad) // 2
        if line(day, moved(s, direction * mid)) == same:
            ok = mid
        else:
            bad = mid
    return ok


def margin() -> tuple:
    """(ulps every line survives, tightest day, direction of the tightest move)"""
    return min((survives(day, sine(angle_of(day)), d), day, d)
               for day in range(1, 366) for d in (-1, 1))


def main() -> None:
    if len(sys.argv) == 3 and sys.argv[1] == "--margin":
        threshold = int(sys.argv[2])
        ulps, day, direction = margin()
        print("every line survives an error of %d ulps in sin; the tightest is day %d, "
              "whose line changes %d ulps %s" % (ulps, day, ulps + 1, "up" if direction > 0 else "down"))
        if ulps < threshold:
            print("that is below the threshold of %d ulps" % threshold)
            sys.exit(1)
        return
    if len(sys.argv) != 1:
        sys.exit(__doc__.split("Usage: ", 1)[1])
    sys.stdout.write("".join(line(day, sine(angle_of(day))) for day in range(1, 366)))


if __name__ == "__main__":
    main()
