#!/usr/bin/env python3
"""Check that what the documentation quotes and states is what the derivation gives.

Usage: check_docs.py [--verbose] SOURCE_DIR

Reads README.md, CONTRIBUTING.md, docs/*.md and man/declination.1.in (those
that exist) and checks, against tests/expected.txt and the figures that
make_expected.py (next to this script) works out:

- every quoted table line ("DAY  VALUE", two spaces, the value's decimals) is
  a line of the table;
- the output quoted after "$ declination | awk '...'" is what that awk
  program prints from the table;
- every value quoted in prose as a day's value ("23.449196 on day 172", "day 1
  would read -23.022790") is that day's value: the table's, or, where the
  clause speaks of 2 pi or of printing the double product, the value that
  variant prints;
- every figure stated by one of the sentences recognised below: how many
  lines printing the double product changes, the sine's and the product's
  margins and their day, the crossings of zero, the extremes, the table's
  size, and what 2 pi in place of 6.28 changes.

Every problem is listed, with its file and line, and the check fails if there
is any, or if it found nothing at all to check.  --verbose lists everything
it checked.
"""
import math
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True     # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_expected as derivation  # noqa: E402


# --- What the derivation says -------------------------------------------------

class Facts:
    def __init__(self, expected_path: str):
        with open(expected_path, "rb") as f:
            self.expected_bytes = f.read()
        self.expected_lines = set(self.expected_bytes.decode().splitlines())
        days = derivation.DAYS
        sines = {d: derivation.sine(derivation.angle_of(d)) for d in days}
        self.table = {d: "%.6f" % derivation.to_single(23.45 * sines[d]) for d in days}
        # What the program would print with the double product, not narrowed ...
        self.double = {d: "%.6f" % (23.45 * sines[d]) for d in days}
        # ... and with the full turn written as 2 pi instead of 6.28.
        self.two_pi = {d: "%.6f" % derivation.to_single(
            23.45 * derivation.sine(derivation.angle_of(d, 2 * math.pi))) for d in days}
        self.lines = len(self.expected_bytes.splitlines())
        self.size = len(self.expected_bytes)
        self.last_day = max(days)
        self.double_changes = sum(self.table[d] != self.double[d] for d in days)
        self.sine_margin, self.sine_day, _ = derivation.margin()
        room, self.product_day, _ = derivation.product_margin()
        product = 23.45 * sines[self.product_day]
        self.product_margin = float(room)
        self.product_ulps = int(room / derivation.ulp(product))
        changes = derivation.largest_changes()
        _, largest, self.largest_day, _ = max(changes, key=lambda c: c[1])
        self.largest_change = float(largest)
        self.margin_ratio = int(room / largest)
        values = {d: float(v) for d, v in self.table.items()}
        self.highest = max(days, key=values.get)
        self.lowest = min(days, key=values.get)
        self.crossings = {(d, d + 1) for d in days
                          if d + 1 in values and (values[d] < 0) != (values[d + 1] < 0)}
        # The first decimal at which 2 pi changes each line (0: before the point).
        self.two_pi_from = {d: first_difference(self.table[d], self.two_pi[d]) for d in days}

    def value(self, variant: str, day: int):
        return {"table": self.table, "double": self.double, "2 pi": self.two_pi}[variant].get(day)


def first_difference(a: str, b: str):
    """The first decimal at which a and b differ: 0 if before the point, None if equal."""
    if a == b:
        return None
    if a.split(".")[0] != b.split(".")[0]:
        return 0
    return next(i for i, (x, y) in enumerate(zip(a.split(".")[1], b.split(".")[1]), 1) if x != y)


# --- Reading the documents ------------------------------------------------------

ROFF_ESCAPES = [
    (r"\\\(mu", "×"), (r"\\\(\*p", "π"), (r"\\\((?:lq|rq)", '"'), (r"\\\(em", "—"),
    (r"\\\(en", "–"), (r"\\-", "-"), (r"\\&", ""), (r"\\e", "\\\\"), (r"\\ ", " "),
    (r"\\%", ""), (r"\\c", ""), (r"\\f(?:\(..|\[[^]]*\]|.)", ""), (r"\\\(..", "?"),
]
FONT_MACROS = {"B", "I", "SM", "SB"}
ALTERNATING_MACROS = {"BR", "RB", "IR", "RI", "BI", "IB"}


def unroff(text: str) -> str:
    for pattern, replacement in ROFF_ESCAPES:
        text = re.sub(pattern, replacement, text)
    return text


def roff_blocks(lines):
    """(line number, text, is_prose) for each paragraph of prose and each no-fill line."""
    paragraph, start, nofill = [], 0, False
    for number, raw in enumerate(lines, 1):
        if raw.startswith((".", "'")):
            words = re.findall(r'"[^"]*"|\S+', raw[1:])
            macro, args = (words[0], [w.strip('"') for w in words[1:]]) if words else ("", [])
            if macro in FONT_MACROS or macro in ALTERNATING_MACROS:
                text = unroff((" " if macro in FONT_MACROS else "").join(args))
                if nofill:
                    yield number, text, False
                else:
                    start = start or number
                    paragraph.append(text)
                continue
            if paragraph:
                yield start, " ".join(paragraph), True
            paragraph, start = [], 0
            if macro == "nf":
                nofill = True
            elif macro == "fi":
                nofill = False
            elif macro in ("SH", "SS"):
                yield number, unroff(" ".join(args)), True
            continue
        text = unroff(raw)
        if nofill:
            yield number, text, False
        elif text.strip():
            start = start or number
            paragraph.append(text)
    if paragraph:
        yield start, " ".join(paragraph), True


def markdown_blocks(lines):
    """(line number, text, is_prose) for each paragraph of prose and each code line."""
    paragraph, start, fenced, previous_blank, in_code = [], 0, False, True, False
    for number, raw in enumerate(lines, 1):
        code = fenced or (raw.startswith("    ") and (previous_blank or in_code))
        if raw.lstrip().startswith("```"):
            fenced, code = not fenced, True
        if code or not raw.strip() or raw.startswith(("#", "|")):
            if paragraph:
                yield start, " ".join(paragraph), True
            paragraph, start = [], 0
            if code:
                if not raw.lstrip().startswith("```"):
                    yield number, raw, False
            elif raw.strip():
                yield number, raw, True
            in_code = code or (in_code and not raw.strip())
            previous_blank = not raw.strip()
            continue
        if paragraph and re.match(r"\s*(?:[-*+]|\d+\.) ", raw):   # a list item starts
            yield start, " ".join(paragraph), True
            paragraph, start = [], 0
        in_code, previous_blank = False, False
        start = start or number
        paragraph.append(raw)
    if paragraph:
        yield start, " ".join(paragraph), True


def prose(text: str) -> str:
    """Markup and thousands separators gone, whitespace single."""
    text = re.sub(r"!?\[([^]]*)\]\([^)]*\)", r"\1", text)     # links and images
    text = re.sub(r"[`*]|(?<!\w)_|_(?!\w)", "", text)         # code and emphasis marks
    text = re.sub(r"(?<=\d),(?=\d{3}(?!\d))", "", text)       # 462,167 -> 462167
    text = text.replace("−", "-")
    return re.sub(r"\s+", " ", text).strip()


def clauses(text: str):
    """The sentences of a paragraph, and within them the clauses between semicolons."""
    for sentence in re.split(r"(?<=[.!?])\s+(?=[A-Z(\"'`]|$)", text):
        yield sentence, sentence.split(";")


# --- The checks ------------------------------------------------------------------

# A line of the table, or one meant as one: a day, spaces, a value.
TABLE_LINE = re.compile(r"^(\d+)\s+(-?\d+\.\d+)$")
# "$ declination | awk '...'", the program given by any path.
AWK_COMMAND = re.compile(r"^\$?\s*(?:\S*/)?declination\s*\|\s*awk\s+'([^']*)'\s*$")

VALUE = r"(-?\d+\.\d{6})(?![\d…]|\.\.)"
ORDINALS = {"first": 1, "second": 2, "third": 3, "fourth": 4, "fifth": 5, "sixth": 6}
ORDINAL = r"(first|second|third|fourth|fifth|sixth)"
# Anything up to the end of the clause (a decimal point does not end it).
WITHIN = r"(?:[^.;]|\.(?=\d))*?"

# The clause's last mention of one of these decides whose value a quoted
# value is: 2 pi's, the double product's, or (none, or "single precision")
# the table's.
VARIANT_WORDS = [
    (r"2\s*π|2\s*pi\b|6\.283185", "2 pi"),
    (r"\bdouble(?:[- ]precision)? product|\bunnarrowed|\bnot narrowed", "double"),
    (r"\bsingle[- ]precision", "table"),
]

# A day and its value, in either order:
#   "day 1 would read -23.022790", "day 355 -23.449981", "day 172 (23.449196)",
#   "day 172 is 23.449196", "day 172: 23.449196";
#   "23.449196 on day 172", "-23.011637 for day 1", "(-23.449982) on day 355".
DAY_THEN_VALUE = re.compile(
    r"\bday (\d+),? (?:would (?:read|print|be) |reads |prints |is |: ?|\()?" + VALUE)
VALUE_THEN_DAY = re.compile(VALUE + r"\)? (?:on|for|of) day (\d+)\b")


class Checker:
    def __init__(self, facts: Facts):
        self.facts = facts
        self.problems = []
        self.quotes = 0
        self.figures = 0
        self.checked = []   # what was checked, for --verbose

    def problem(self, where: str, message: str):
        self.problems.append("%s: %s" % (where, message))

    def count(self, where: str, what: str):
        self.figures += 1
        self.checked.append("%s: %s" % (where, what))

    def figure(self, where: str, what: str, stated, actual):
        """One figure a document states, against what the derivation gives."""
        self.count(where, "%s: %s" % (what, stated))
        if stated != actual:
            self.problem(where, "says %s is %s; it is %s" % (what, stated, actual))

    # Quoted lines: the table's, anywhere in a document.
    def table_lines(self, where_of, lines):
        for number, text in enumerate(lines, 1):
            text = text.strip().strip("`")
            if TABLE_LINE.match(text):
                self.quotes += 1
                self.checked.append("%s: table line %r" % (where_of(number), text))
                if text not in self.facts.expected_lines:
                    self.problem(where_of(number), "quotes %r, which is not a line of the table" % text)

    # An awk one-liner's output: the code lines that follow the command.
    def awk_examples(self, where_of, blocks):
        lines = [(n, t.strip()) for n, t, is_prose in blocks if not is_prose]
        for i, (number, text) in enumerate(lines):
            command = AWK_COMMAND.match(text)
            if not command:
                continue
            output = []
            for j in range(i + 1, len(lines)):
                if lines[j][0] != lines[j - 1][0] + 1 or not lines[j][1] or lines[j][1].startswith("$"):
                    break
                output.append(lines[j][1])
            if output:
                self.awk_output(where_of(number), command.group(1), output)

    def awk_output(self, where: str, program: str, output):
        self.quotes += 1
        self.checked.append("%s: awk '%s' prints %r" % (where, program, output))
        awk_tool = shutil.which("awk")
        if awk_tool is None:
            for text in output:
                if text not in self.facts.expected_lines and text not in self.facts.table.values():
                    self.problem(where, "quotes %r as awk's output, which is not in the table" % text)
            return
        run = subprocess.run([awk_tool, program], input=self.facts.expected_bytes,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        printed = run.stdout.decode().splitlines()
        if run.returncode != 0 or printed != output:
            self.problem(where, "quotes %r as the output of awk '%s'; it prints %r%s" % (
                output, program, printed, " and fails: " + run.stderr.decode().strip()
                if run.returncode else ""))

    # Values quoted as a day's value in prose.
    def day_values(self, where: str, clause: str):
        for match in list(DAY_THEN_VALUE.finditer(clause)) + list(VALUE_THEN_DAY.finditer(clause)):
            if match.re is DAY_THEN_VALUE:
                day, value = int(match.group(1)), match.group(2)
            else:
                value, day = match.group(1), int(match.group(2))
            mentions = sorted((word.start(), name) for pattern, name in VARIANT_WORDS
                              for word in re.finditer(pattern, clause[:match.start()], re.IGNORECASE))
            variant = mentions[-1][1] if mentions else "table"
            actual = self.facts.value(variant, day)
            self.quotes += 1
            self.checked.append("%s: %s's value for day %d: %s" % (where, variant, day, value))
            if actual != value:
                what = {"table": "the table", "double": "the double product",
                        "2 pi": "the program with 2 pi"}[variant]
                self.problem(where, "quotes %s for day %d (%s); %s prints %s" % (
                    value, day, what, what, actual))

    # Figures, by the sentences that state them.  Each pattern is matched
    # against a sentence with its markup, line breaks and thousands
    # separators gone (and roff escapes resolved).
    def sentence(self, where: str, sentence: str, paragraph: str):
        f, s = self.facts, sentence
        low = s.lower()

        # Printing the double product: "changes the sixth decimal on 115 of the
        # 365 lines", "would change the sixth decimal of 115 lines", or
        # "115 lines change" / "115 of the 365 lines differ", in a sentence
        # that speaks of the double product.
        if re.search(r"\bdouble\b", low):
            for m in re.finditer(r"sixth decimal (?:on|of|in) (\d+)(?: of the (\d+))? lines"
                                 r"|(\d+)(?: of the (\d+))? lines (?:change|differ)", low):
                self.figure(where, "the number of lines printing the double product changes",
                            int(m.group(1) or m.group(3)), f.double_changes)
                if m.group(2) or m.group(4):
                    self.figure(where, "the number of lines", int(m.group(2) or m.group(4)), f.lines)

        # The sine's margin, in a sentence about the sine and the table or its
        # lines: "correct to within 462167 ulps", "can move 462167 units in the
        # last place", "survives an error of 462167 ulps" (not "... ulps of the
        # product"); and one more than that in "changes when its sine moves
        # 462168 ulps".
        units = r" (?:ulps|units in the last place)"
        if re.search(r"\bsine?\b", low) and re.search(r"\btable\b|\blines?\b", low):
            for m in re.finditer(r"(?:within|can move|may move|survives?(?: an error of)?) (\d+)" + units
                                 + r"(?! of the product| of its)", low):
                self.figure(where, "the sine's margin in ulps", int(m.group(1)), f.sine_margin)
            for m in re.finditer(r"changes when (?:its|the|that day's) sine moves (\d+)" + units, low):
                self.figure(where, "the ulps that first change the tightest line",
                            int(m.group(1)), f.sine_margin + 1)

        # The tightest day: "the tightest day is 188", "the tightest is day
        # 188"; the product's if the sentence speaks of the product, else the
        # sine's.
        for m in re.finditer(r"(?:tightest|closest) (?:day )?(?:is )?(?:on )?(?:day )?(\d+)\b", low):
            if "product" in low:
                self.figure(where, "the product's tightest day", int(m.group(1)), f.product_day)
            else:
                self.figure(where, "the sine's tightest day", int(m.group(1)), f.sine_day)

        # The product's margin, in a paragraph about the product: "338681 ulps
        # of the product" or "338681 of its ulps" (", on day 188": its day);
        # an amount in scientific notation (1.2e-9, 1.2 × 10^-9, 1.2×10⁻⁹)
        # after "the product ... can move", "... survives a change of", "...
        # margin is", checked to the digits stated.  An amount after "largest
        # change" is the largest change a compiler's freedom makes (", on day
        # 258": its day), and "28702 times the largest" the ratio of the two
        # (but not "at least 1000 times the largest", a threshold).
        if "product" in paragraph:
            for m in re.finditer(r"(\d+) (?:ulps of the product|of its ulps)(?:,? on day (\d+))?", low):
                self.figure(where, "the product's margin in ulps", int(m.group(1)), f.product_ulps)
                if m.group(2):
                    self.figure(where, "the product's tightest day", int(m.group(2)), f.product_day)
            for m in re.finditer(r"product\b" + WITHIN + r"(?:can move |survives (?:a change of )?|margin is )"
                                 r"(?:about |only |just )?" + SCIENTIFIC, low):
                self.rounded_figure(where, "the product's margin", m, f.product_margin)
            for m in re.finditer(r"(?:largest|biggest) change\b[^;]*?" + SCIENTIFIC
                                 + r"(?:,? on day (\d+))?", low):
                self.rounded_figure(where, "the largest change a compiler's freedom makes",
                                    m, f.largest_change)
                if m.group(3):
                    self.figure(where, "the day of the largest change a compiler's freedom makes",
                                int(m.group(3)), f.largest_day)
            for m in re.finditer(r"(?<!above )(?<!least )(?<!than )(?<!over )(\d+) times the largest", low):
                self.figure(where, "the product's margin over the largest change",
                            int(m.group(1)), f.margin_ratio)

        # Crossings: "crosses zero between days 81 and 82 and between days 263
        # and 264": every pair stated is a day and the next with opposite signs.
        if re.search(r"cross|zero|equator", low):
            for m in re.finditer(r"between days (\d+) and (\d+)", low):
                pair = (int(m.group(1)), int(m.group(2)))
                self.count(where, "a crossing between days %d and %d" % pair)
                if pair not in f.crossings:
                    self.problem(where, "says the curve crosses zero between days %d and %d; it "
                                 "crosses between %s" % (pair + (" and ".join(
                                     "%d and %d" % c for c in sorted(f.crossings)),)))

        # Extremes: "peaks at 23.449196 on day 172", "highest on day 172",
        # "bottoms out at ... on day 355", "lowest on day 355", and "day 172,
        # the northern summer solstice" (winter: the lowest).
        for clause in s.split(";"):
            for m in re.finditer(r"\b(peaks?|highest|maximum|bottoms? out|lowest|minimum)\b(?:[^.;,]|\.(?=\d))*?"
                                 r"\bday (\d+)", clause, re.IGNORECASE):
                high = m.group(1).lower() in ("peak", "peaks", "highest", "maximum")
                self.figure(where, "the day of the %s value" % ("highest" if high else "lowest"),
                            int(m.group(2)), f.highest if high else f.lowest)
        for m in re.finditer(r"day (\d+),? the (?:northern )?(summer|winter) solstice", low):
            high = m.group(2) == "summer"
            self.figure(where, "the day of the %s solstice (the %s value)" % (
                m.group(2), "highest" if high else "lowest"), int(m.group(1)),
                f.highest if high else f.lowest)

        # The table's size: "365 lines and 5448 bytes", "the table's 5448
        # bytes", "the same 365 lines", "a 365-day year", "day 1 to day 365",
        # "from 1 to 365" (the day number).
        for m in re.finditer(r"(\d+) lines and (\d+) bytes", low):
            self.figure(where, "the number of lines", int(m.group(1)), f.lines)
            self.figure(where, "the table's size in bytes", int(m.group(2)), f.size)
        for m in re.finditer(r"table(?:'s| of| has)? (\d+) bytes", low):
            self.figure(where, "the table's size in bytes", int(m.group(1)), f.size)
        for m in re.finditer(r"the same (\d+) lines", low):
            self.figure(where, "the number of lines", int(m.group(1)), f.lines)
        for m in re.finditer(r"(\d+)-day year|day 1 to (?:day )?(\d+)"
                             r"|(?:day|days|day number)" + WITHIN + r"\bfrom 1 to (\d+)", low):
            self.figure(where, "the number of days", int(next(g for g in m.groups() if g)), f.last_day)

        # What 2 pi in place of 6.28 changes, in a sentence about 2 pi or 6.28:
        # "changes every line", "every line would change" (all of them
        # differ); "every line from the second decimal on" (each line differs
        # at that decimal or before); "N lines(, an aside,) (differ) only from
        # the third decimal on" (that many differ first there or later); "day
        # 172 (differs) only from the fourth (decimal)" (where that day's
        # line first differs).
        if re.search(r"2\s*π|2\s*pi\b|6\.28\b", low):
            first = f.two_pi_from
            if re.search(r"(?:change|changes|differs?|alters?) every line"
                         r"|every line (?:would )?(?:changes?|differs?)", low):
                unchanged = [d for d, at in first.items() if at is None]
                self.count(where, "2 pi changes every line")
                if unchanged:
                    self.problem(where, "says 2 pi changes every line; it leaves days %s alone" % unchanged)
            for m in re.finditer(r"every line,? from the " + ORDINAL + r" decimal", low):
                n = ORDINALS[m.group(1)]
                later = [d for d, at in first.items() if at is None or at > n]
                self.count(where, "2 pi changes every line from the %s decimal on" % m.group(1))
                if later:
                    self.problem(where, "says 2 pi changes every line from the %s decimal on; "
                                 "%d lines differ only from a later decimal (days %s)" % (
                                     m.group(1), len(later), ", ".join(map(str, later))))
            for m in re.finditer(r"(\d+) lines(?:,[^.;\d]*,)? (?:differ |change |are changed )?"
                                 r"only from the " + ORDINAL, low):
                n = ORDINALS[m.group(2)]
                self.figure(where, "the number of lines 2 pi changes only from the %s decimal on"
                            % m.group(2), int(m.group(1)),
                            sum(at is not None and at >= n for at in first.values()))
            for m in re.finditer(r"\bday (\d+),? (?:differs |changes |is changed )?only from the "
                                 + ORDINAL, low):
                day = int(m.group(1))
                at = first.get(day)
                self.figure(where, "the decimal from which 2 pi changes day %d" % day,
                            m.group(2), {v: k for k, v in ORDINALS.items()}.get(at, at))

    def rounded_figure(self, where: str, what: str, match, actual: float):
        mantissa, exponent = match.group(1), match.group(2)
        exponent = exponent.translate(SUPERSCRIPTS).replace("−", "-")
        stated = "%se%s" % (mantissa, exponent)
        digits = len(mantissa.replace(".", "").lstrip("0"))
        self.count(where, "%s: %s" % (what, stated))
        if float("%.*e" % (digits - 1, actual)) != float(stated):
            self.problem(where, "says %s is %s; it is %.4g" % (what, stated, actual))

    def document(self, path: str, relative: str):
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        roff = bool(re.search(r"\.\d(?:\.in)?$", path))
        blocks = list(roff_blocks(lines) if roff else markdown_blocks(lines))

        def where_of(number):
            return "%s:%d" % (relative, number)

        self.table_lines(where_of, [unroff(t) for t in lines] if roff else lines)
        self.awk_examples(where_of, blocks)
        for number, text, is_prose in blocks:
            if not is_prose:
                continue
            for sentence, parts in clauses(prose(text)):
                for part in parts:
                    self.day_values(where_of(number), part)
                self.sentence(where_of(number), sentence, text.lower())


SUPERSCRIPTS = str.maketrans("⁰¹²³⁴⁵⁶⁷⁸⁹⁻", "0123456789-")
SCIENTIFIC = r"(\d+(?:\.\d+)?) ?(?:e|× ?10\^?|x ?10\^?)([-−⁻]?[\d⁰¹²³⁴⁵⁶⁷⁸⁹]+)"


def documents(source: str):
    names = ["README.md", "CONTRIBUTING.md"]
    docs = os.path.join(source, "docs")
    if os.path.isdir(docs):
        names += sorted("docs/" + n for n in os.listdir(docs) if n.endswith(".md"))
    names.append("man/declination.1.in")
    return [n for n in names if os.path.isfile(os.path.join(source, n))]


def main() -> None:
    args = sys.argv[1:]
    verbose = args[:1] == ["--verbose"]
    if verbose:
        args = args[1:]
    if len(args) != 1:
        sys.exit("usage: " + __doc__.split("Usage: ", 1)[1].split("\n")[0])
    source = args[0]
    checker = Checker(Facts(os.path.join(source, "tests", "expected.txt")))
    names = documents(source)
    for name in names:
        checker.document(os.path.join(source, name), name)
    if verbose:
        print("\n".join(checker.checked))
    for problem in checker.problems:
        print(problem)
    print("checked %d quotes and %d figures in %s" % (checker.quotes, checker.figures, ", ".join(names)))
    if not checker.quotes and not checker.figures:
        print("found nothing to check: the documents or this check's patterns have changed")
        sys.exit(1)
    if checker.problems:
        print("%d problems" % len(checker.problems))
        sys.exit(1)


if __name__ == "__main__":
    main()
