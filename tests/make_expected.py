#!/usr/bin/env python3
"""Derive the expected declination table without the C++ program or the C library.

Each step follows the program's arithmetic: the angle (day + 284) * 6.28 / 365.0
in IEEE-754 double precision (Python floats), the sine worked out to 60 decimal
digits with a Taylor series and rounded once to the nearest double, the product
with 23.45 in double precision, that product rounded to single precision, and the
single-precision value printed with six decimals.  Python's own decimal and
formatting code does the sine and the rounding, so the table does not depend on
libm's sin or on printf.

It also measures how far the table is from depending on the last bits of its
arithmetic:

- the sine's margin: for every day, how many units in the last place (ulps) the
  double-precision sine can move, down and up, before that day's line changes.
  The smallest of these over the year is the number of ulps of error in sin
  that every line survives.
- the product's margin: for every day, how far (an absolute distance) the
  double product 23.45 * sin(angle) can move, down and up, before the line
  changes.  The line is monotonic in the product, and its boundaries are
  exact: the midpoints between the single-precision values that print the same
  six decimals and their neighbours that do not.
- what each freedom a compiler may take does to that product: the folded or
  reciprocal constant of -Ofast and -ffast-math, FMA contraction, and the x87's
  extended precision, each emulated exactly in rational arithmetic (see
  FREEDOMS), and the largest change each makes over the year.

And it works out every figure of the table that the documents state
(figures()); tests/make_documents.py, which reads the documents' sources,
takes them from here.

Usage: make_expected.py > expected.txt
       make_expected.py --margin ULPS [--product-factor K]
           report the margins and the freedoms' largest changes, each with its
           day; fail if the sine's margin is below ULPS ulps, or, with K, if
           the product's margin is below K times the largest change of any
           freedom or an emulated freedom prints another line.
       make_expected.py --check
           the same, with the margins the table is held to (REQUIRED_ULPS
           and REQUIRED_PRODUCT_FACTOR below), as the suite runs it.

tests/make_documents.py writes tests/expected.txt from table() and the
documents from figures().
"""
import decimal
import math
import struct
import sys
from fractions import Fraction

decimal.getcontext().prec = 60
TWO_PI = 2 * decimal.Decimal(
    "3.14159265358979323846264338327950288419716939937510582097494459")

# The program's constants: day n's angle is (n + OFFSET) * TURN / DIVISOR,
# its declination AMPLITUDE * sin(angle).
DAYS = range(1, 366)
OFFSET, TURN, DIVISOR, AMPLITUDE = 284, 6.28, 365.0, 23.45

# The margins the table is held to (--check, which the suite's
# ExpectedTable.SurvivesAnInexactSineAndAnyFloatFlags runs, and which
# docs/exactness.md states): the sine's margin in ulps, and the product's
# as a multiple of the largest change that any compiler freedom makes.
# The freedoms can stack (folding and the x87 together, say), which at
# worst adds their changes: five times the largest.  A libm's sine a few
# ulps off moves the product by 23.45 times that, about 2.6e-15 an ulp, a
# sixteenth of the largest change, and moves nothing else.  All of it
# together stays below ten times the largest change; a factor of 1000
# leaves a hundredfold on top, and still fails if a change to the formula
# or the format brought any line within about 4e-11 of a boundary, where
# that stack could reach it.
REQUIRED_ULPS, REQUIRED_PRODUCT_FACTOR = 1000, 1000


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


def angle_of(day: int, turn: float = TURN) -> float:
    return float(day + OFFSET) * turn / DIVISOR


def line(day: int, sin_value: float) -> str:
    return "%d  %.6f\n" % (day, to_single(AMPLITUDE * sin_value))


def table() -> str:
    return "".join(line(day, sine(angle_of(day))) for day in DAYS)


# --- The sine's margin ------------------------------------------------------

def moved(x: float, ulps: int) -> float:
    """The double ULPS representable values above x (below it for negative ULPS)."""
    bits = struct.unpack("<q", struct.pack("<d", x))[0]
    step = ulps if x > 0 else -ulps   # sign and magnitude: a negative grows downwards
    return struct.unpack("<d", struct.pack("<q", bits + step))[0]


def last_same(same, start: int, direction: int) -> int:
    """The furthest k = start + n * direction, n >= 0, with same(k) true.

    same must be true at start and, moving in DIRECTION, stay false once it
    turns false: search for the first change by doubling, then by halving.
    """
    ok, bad = 0, 1
    while same(start + direction * bad):
        ok, bad = bad, bad * 2
    while bad - ok > 1:
        mid = (ok + bad) // 2
        if same(start + direction * mid):
            ok = mid
        else:
            bad = mid
    return start + direction * ok


def survives(day: int, s: float, direction: int) -> int:
    """How many ulps s can move in DIRECTION (+1 or -1) with the line unchanged.

    The line is a monotonic function of the sine, so once it changes it stays
    changed.
    """
    same = line(day, s)
    return last_same(lambda k: line(day, moved(s, k)) == same, 0, direction) * direction


def margin() -> tuple:
    """(ulps every line survives, tightest day, direction of the tightest move)"""
    return min((survives(day, sine(angle_of(day)), d), day, d)
               for day in DAYS for d in (-1, 1))


# --- Exact rounding, for the product's margin and the compilers' freedoms ---

def round_to_bits(q: Fraction, bits: int) -> Fraction:
    """q rounded to a BITS-bit significand, to nearest with ties to even.

    The exponent is unbounded: nothing here comes near overflow or the
    subnormals of any format.  With 53 bits this is a double's rounding, with
    64 the x87's extended precision, with 24 single precision.
    """
    if q == 0:
        return Fraction(0)
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()   # 2**(e-1) < a < 2**(e+1)
    if a < Fraction(2) ** e:
        e -= 1                                                  # now 2**e <= a < 2**(e+1)
    scale = Fraction(2) ** (e - bits + 1)                       # one unit in the last place
    n, r = divmod(a.numerator * scale.denominator, a.denominator * scale.numerator)
    twice_r, unit = 2 * r, a.denominator * scale.numerator
    if twice_r > unit or (twice_r == unit and n % 2):
        n += 1
    return n * scale if q > 0 else -n * scale


def double(q: Fraction) -> float:
    """q rounded to the nearest double."""
    return float(round_to_bits(q, 53))


def line_of_product(day: int, product: Fraction) -> str:
    """The line printed for the exact value PRODUCT, as it is narrowed to float."""
    return "%d  %.6f\n" % (day, float(round_to_bits(product, 24)))


def single_order(f: float) -> int:
    """The single-precision values, numbered in increasing order."""
    bits = struct.unpack("<i", struct.pack("<f", f))[0]
    return bits if bits >= 0 else -(bits & 0x7fffffff)


def single_of_order(k: int) -> Fraction:
    bits = k if k >= 0 else -k | -0x80000000
    return Fraction(struct.unpack("<f", struct.pack("<i", bits))[0])


def product_room(day: int) -> tuple:
    """(down, up): how far the double product can move each way, line unchanged.

    Every single-precision value from lo to hi prints this day's line, and no
    other does.  A real value rounds to one of them exactly when it lies
    between the midpoint below lo and the midpoint above hi (a value on a
    midpoint goes to the even neighbour), so those midpoints are the
    boundaries, and the distances to them are exact.
    """
    product = AMPLITUDE * sine(angle_of(day))
    same = line_of_product(day, Fraction(product))

    def prints_same(k: int) -> bool:
        return line_of_product(day, single_of_order(k)) == same

    start = single_order(to_single(product))
    hi = last_same(prints_same, start, +1)
    lo = last_same(prints_same, start, -1)
    above = (single_of_order(hi) + single_of_order(hi + 1)) / 2
    below = (single_of_order(lo) + single_of_order(lo - 1)) / 2
    return Fraction(product) - below, above - Fraction(product)


def product_margin() -> tuple:
    """(distance every line survives, tightest day, direction of the tightest move)"""
    return min((room, day, direction)
               for day in DAYS
               for direction, room in zip((-1, 1), product_room(day)))


def ulp(x: float) -> Fraction:
    """One unit in the last place of the double x."""
    return Fraction(2) ** (math.frexp(x)[1] - 53)


# --- The freedoms a compiler may take --------------------------------------
#
# Each function gives, for a day, the exact value that is narrowed to float
# when the program is built with that freedom.  The program's own value is the
# double product fl(23.45 * sin(fl(fl((day + 284) * 6.28) / 365.0))); 6.28 and
# 23.45 below are the doubles the source's constants are, except where a
# freedom says otherwise.  The sine is always the correctly rounded one, so a
# changed angle reaches the product through the sine, computed exactly at the
# changed angle.

def R53(q: Fraction) -> Fraction:
    return round_to_bits(q, 53)


def R64(q: Fraction) -> Fraction:
    return round_to_bits(q, 64)


C628, C2345 = Fraction(6.28), Fraction(23.45)


def the_program(day: int) -> Fraction:
    return Fraction(23.45 * sine(angle_of(day)))


# -Ofast and -ffast-math fold the constants: (day + 284) * (6.28 / 365.0).  g++
# and clang++ do exactly this on x86-64.  Folding through the reciprocal,
# fl(6.28 * fl(1 / 365.0)), gives the same double.
def folded(day: int) -> Fraction:
    return Fraction(23.45 * sine(double(Fraction(day + 284) * R53(C628 / 365))))


# -freciprocal-math alone: the division becomes a multiplication by fl(1 / 365.0).
def reciprocal(day: int) -> Fraction:
    return Fraction(23.45 * sine(double(R53(Fraction(day + 284) * C628) * R53(Fraction(1, 365)))))


# The program's arithmetic has no a * b + c for a fused multiply-add to
# contract, so this is the most contraction could do: every product kept exact,
# the angle's (day + 284) * 6.28 into its division by 365.0 (one rounding for
# both) and 23.45 * sin into the narrowing to float (no rounding to double).
def contracted(day: int) -> Fraction:
    return C2345 * Fraction(sine(double(Fraction(day + 284) * C628 / 365)))


# The x87 (FLT_EVAL_METHOD 2): every step rounded to a 64-bit significand, the
# angle rounded to double as it is passed to sin, and the product narrowed to
# float straight from 64 bits by the store to a volatile float, with no
# rounding to double on the way.  C also lets the constants themselves be
# evaluated in the wider format; x87_constants is that case.
def x87(day: int, turn: Fraction = C628, factor: Fraction = C2345) -> Fraction:
    angle = double(R64(R64(Fraction(day + 284) * turn) / 365))   # passed to sin as a double
    return R64(factor * Fraction(sine(angle)))


def x87_constants(day: int) -> Fraction:
    return x87(day, R64(Fraction("6.28")), R64(Fraction("23.45")))


FREEDOMS = [
    ("folded constant", folded,
     "-Ofast, -ffast-math: angle = (day + 284) * fl(6.28 / 365.0)"),
    ("reciprocal", reciprocal,
     "-freciprocal-math: angle = fl((day + 284) * 6.28) * fl(1 / 365.0)"),
    ("contraction", contracted,
     "FMA contraction at its strongest: (day + 284) * 6.28 kept exact before the "
     "division, 23.45 * sin kept exact before the narrowing"),
    ("x87", x87,
     "extended precision: each step rounded to 64 bits, the angle to double as it "
     "is passed to sin, the product narrowed to float straight from 64 bits"),
    ("x87, wide constants", x87_constants,
     "as x87, with 6.28 and 23.45 themselves rounded to 64 bits, as FLT_EVAL_METHOD 2 allows"),
]


def largest_changes() -> list:
    """For each freedom: (name, largest |change| of the product, its day, days whose line changes)."""
    program = {day: the_program(day) for day in DAYS}
    changes = []
    for name, value_of, _ in FREEDOMS:
        values = {day: value_of(day) for day in DAYS}
        change, day = max((abs(values[d] - program[d]), d) for d in DAYS)
        changed = [d for d in DAYS
                   if line_of_product(d, values[d]) != line_of_product(d, program[d])]
        changes.append((name, change, day, changed))
    return changes


# --- The report --------------------------------------------------------------

def report(ulps_threshold: int, product_factor) -> bool:
    """Print the margins and the freedoms' changes; True if they meet the thresholds."""
    ok = True
    ulps, day, direction = margin()
    print("sine: every line survives an error of %d ulps in sin; the tightest is day %d, "
          "whose line changes %d ulps %s" % (ulps, day, ulps + 1, "up" if direction > 0 else "down"))
    if ulps < ulps_threshold:
        print("  FAIL: below the threshold of %d ulps" % ulps_threshold)
        ok = False

    room, room_day, direction = product_margin()
    product = 23.45 * sine(angle_of(room_day))
    print("product: every line survives a change of %.4g in the double product 23.45 * sin, "
          "%d of its ulps; the tightest is day %d, whose line changes %.4g %s"
          % (room, int(room / ulp(product)), room_day, room, "up" if direction > 0 else "down"))

    print("largest change to the product that each compiler freedom makes over the year:")
    changes = largest_changes()
    width = max(len(name) for name, *_ in changes)
    for (name, change, day, changed), (_, _, how) in zip(changes, FREEDOMS):
        print("  %-*s  %.4g on day %d%s\n  %-*s  (%s)" % (
            width, name, change, day,
            "; CHANGES the lines of days %s" % changed if changed else "", width, "", how))
        if changed and product_factor is not None:
            ok = False
    name, largest, day, _ = max(changes, key=lambda c: c[1])
    print("the product's margin is %d times the largest of these (%s, day %d)"
          % (int(room / largest), name, day), end="")
    if product_factor is None:
        print()
    else:
        print("; at least %d required" % product_factor)
        if room < product_factor * largest:
            print("  FAIL: the product's margin is below %d times the largest change" % product_factor)
            ok = False
    return ok


# --- The figures the documents state -----------------------------------------
#
# The README, docs/exactness.md, the manual page and the gnuplot script state
# figures of the table.  figures() works each out here, by name;
# tests/make_documents.py puts them into the documents' sources, and takes
# nothing of the arithmetic but these.  This file reads no source of a
# document.  A figure is
# a short text, or a code block (Code) or a table (Table) that a document
# gives a line of its own.

ORDINALS = ["the integer part", "first", "second", "third", "fourth", "fifth", "sixth"]


class Code(list):
    """A code block: its lines."""


class Table:
    """A Markdown table: its header and its rows, each a list of cells."""
    def __init__(self, header, rows, align):
        self.header, self.rows, self.align = header, rows, align


def number(n: int) -> str:
    """An integer as the documents write it: 5448, 28,702, 462,167."""
    return "{:,}".format(n) if abs(n) >= 10000 else str(n)


def first_difference(a: str, b: str):
    """The first decimal at which two printed values differ (0: the integer part), or None."""
    if a == b:
        return None
    (ai, ad), (bi, bd) = a.split("."), b.split(".")
    if ai != bi:
        return 0
    return next(i for i, (x, y) in enumerate(zip(ad, bd), 1) if x != y)


def awk_example(command: str, lines) -> Code:
    return Code(["$ declination | awk '%s'" % command] + list(lines))


# What the documents' examples run, each with the lines it prints, worked out
# here from the table by Python's own reading of the values (tests/check_docs.py
# runs each example with awk, in the C locale and in a decimal-comma one, to
# confirm they agree).  An awk program compares the values as text, never as
# numbers: mawk reads a field's number in the locale's form, so in a
# decimal-comma locale "0.328762" is not a number to it, and a comparison
# such as $2 < 0.5 compares strings.
EXAMPLES = {
    "example-highest": lambda f: awk_example(
        "$1 == %s { print $2 }" % f["highest-day"], [f["highest"]]),
    "example-equator": lambda f: awk_example(
        "$2 ~ /^-?0\\.[0-4]/", [l for l in f["table"] if abs(float(l.split()[1])) < 0.5]),
}


def figures() -> dict:
    """Every figure of the table by name.  Day figures (day-N, double-day-N,
    two-pi-day-N) are there for every day."""
    sines = {d: sine(angle_of(d)) for d in DAYS}
    text = table()
    lines = text.splitlines()
    printed = {d: "%.6f" % to_single(AMPLITUDE * sines[d]) for d in DAYS}
    double = {d: "%.6f" % (AMPLITUDE * sines[d]) for d in DAYS}
    two_pi = {d: "%.6f" % to_single(AMPLITUDE * sine(angle_of(d, 2 * math.pi))) for d in DAYS}
    value = {d: float(printed[d]) for d in DAYS}
    f = {"table": lines, "days": str(len(DAYS)), "first-day": str(min(DAYS)),
         "last-day": str(max(DAYS)), "lines": str(len(lines)),
         "bytes": number(len(text.encode())),
         "first-lines": Code(lines[:5]), "sample": Code(lines[:2] + ["..."] + lines[-1:]),
         "formula": "%s × sin(%s × (%d + n) / %g)" % (AMPLITUDE, TURN, OFFSET, DIVISOR),
         "turn": str(TURN), "offset": str(OFFSET), "amplitude": str(AMPLITUDE), "two-pi": "%.6f…" % (2 * math.pi)}
    for d in DAYS:
        f["day-%d" % d] = printed[d]
        f["double-day-%d" % d] = double[d]
        f["two-pi-day-%d" % d] = two_pi[d]

    # Extremes, and the crossings of zero: the last day before and the first after.
    f["highest-day"] = str(max(DAYS, key=value.get))
    f["lowest-day"] = str(min(DAYS, key=value.get))
    f["highest"], f["lowest"] = printed[int(f["highest-day"])], printed[int(f["lowest-day"])]
    for way, before, after in (("up", lambda v: v < 0, lambda v: v >= 0),
                               ("down", lambda v: v >= 0, lambda v: v < 0)):
        days = [d for d in DAYS if d + 1 in value and before(value[d]) and after(value[d + 1])]
        if len(days) != 1:
            raise ArithmeticError("the curve crosses zero %s %d times" % (way, len(days)))
        f["%s-crossing-before" % way], f["%s-crossing-after" % way] = str(days[0]), str(days[0] + 1)

    # Printing the double product instead of the single-precision value.
    changed = [d for d in DAYS if printed[d] != double[d]]
    f["double-changed"] = str(len(changed))
    steps = {abs(Fraction(printed[d]) - Fraction(double[d])) for d in changed}
    f["double-step"] = "%.6f" % max(steps)

    # The full turn written as 2 pi instead of 6.28: how many lines change,
    # and from which decimal on.
    first = {d: first_difference(printed[d], two_pi[d]) for d in DAYS}
    changed = sum(at is not None for at in first.values())
    f["two-pi-changed"] = ("all %d" if changed == len(DAYS) else "%d of the " + str(len(DAYS))) % changed
    rows = []
    for at in sorted({at for at in first.values() if at is not None}):
        days = [str(d) for d in DAYS if first[d] == at]
        rows.append([ORDINALS[at], str(len(days)), ", ".join(days) if len(days) <= 12 else "many"])
    f["two-pi-decimals"] = Table(["first digit that changes", "lines", "days"], rows, "l r l")

    # The margins.
    ulps, day, direction = margin()
    f["sine-margin"], f["sine-change"] = number(ulps), number(ulps + 1)
    f["sine-day"], f["sine-direction"] = str(day), "up" if direction > 0 else "down"
    room, room_day, direction = product_margin()
    product = AMPLITUDE * sines[room_day]
    f["product-margin"] = "%.3e" % room
    f["product-ulps"] = number(int(room / ulp(product)))
    f["product-day"], f["product-direction"] = str(room_day), "up" if direction > 0 else "down"
    changes = largest_changes()
    f["freedoms"] = Table(
        ["freedom", "what it does", "largest change", "on day", "lines changed"],
        [[name, how.replace("*", "×"), "%.3e" % change, str(d), str(len(lines_changed))]
         for (name, change, d, lines_changed), (_, _, how) in zip(changes, FREEDOMS)], "l l r r r")
    name, largest, largest_day, _ = max(changes, key=lambda c: c[1])
    f["largest-change"], f["largest-change-day"] = "%.3e" % largest, str(largest_day)
    f["largest-change-freedom"] = name
    f["margin-ratio"] = number(int(room / largest))
    f["threshold-ulps"] = number(REQUIRED_ULPS)
    f["threshold-factor"] = number(REQUIRED_PRODUCT_FACTOR)

    for name, example in EXAMPLES.items():
        f[name] = example(f)
    return f


def main() -> None:
    args = sys.argv[1:]
    if not args:
        sys.stdout.write(table())
        return
    if args == ["--check"]:
        sys.exit(0 if report(REQUIRED_ULPS, REQUIRED_PRODUCT_FACTOR) else 1)
    try:
        if args[0] != "--margin" or len(args) not in (2, 4):
            raise ValueError
        threshold = int(args[1])
        factor = None
        if len(args) == 4:
            if args[2] != "--product-factor":
                raise ValueError
            factor = int(args[3])
    except ValueError:
        sys.exit("usage: " + __doc__.split("Usage: ", 1)[1])
    sys.exit(0 if report(threshold, factor) else 1)


if __name__ == "__main__":
    main()
