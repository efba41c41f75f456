#!/usr/bin/env python3
"""Derive the expected declination table without the C++ program or the C library.

Each step follows the program's arithmetic: the angle (day + 284) * 6.28 / 365.0
in IEEE-754 double precision (Python floats), the sine worked out to 60 decimal
digits with a Taylor series and rounded once to the nearest double, the product
with 23.45 in double precision, that product rounded to single precision, and the
single-precision value printed with six decimals.  Python's own decimal and
formatting code does the sine and the rounding, so the table does not depend on
libm's sin or on printf.

Usage: make_expected.py > expected.txt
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


def main() -> None:
    lines = []
    for day in range(1, 366):
        angle = float(day + 284) * 6.28 / 365.0
        value = to_single(23.45 * sine(angle))
        lines.append("%d  %.6f\n" % (day, value))
    sys.stdout.write("".join(lines))


if __name__ == "__main__":
    main()
