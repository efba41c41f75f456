#!/usr/bin/env python3
"""Check that the documents state only the figures the derivation writes.

Usage: check_docs.py SOURCE_DIR

For README.md, CONTRIBUTING.md, docs/exactness.md and man/declination.1.in:

- every figure between markers must read exactly what
  `make_expected.py --update-docs` writes there (see make_expected.py for the
  markers);
- no number may stand outside the markers, however it is worded, unless it
  is on the short list of allowed kinds below (versions, names such as
  x86-64, manual sections, exit statuses, command lines and identifiers in
  code), or of a kind or phrase allowed in that one document.  A value with six decimals
  or in scientific notation is never allowed outside a marker, not even in
  code;
- the README's benchmark table, between <!-- benchmark --> and
  <!-- /benchmark -->, is exempt, but must be bench/run's report: dated, and
  naming the machine;
- the examples' outputs, which make_expected.py works out itself, are what
  awk prints from tests/expected.txt.

Every problem is listed with its file and line; any problem fails the check.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True     # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_expected as derivation  # noqa: E402

# Numbers allowed outside the markers, in any document: each pattern is
# matched against the text (markers, comments and the benchmark table taken
# out), and a number inside a match is allowed.
ALLOWED = [
    # A version after the name of a tool, a release or a standard, or a list
    # of them: CMake 3.20, Debian 12, 13 and unstable, g++ 11..16.
    r"\b(?:CMake|GoogleTest|Debian|Ubuntu|clang\+\+|clang|g\+\+|gcc|valgrind|qemu|Python|glibc"
    r"|DWARF|libc\+\+|version)\s\d+(?:\.\d+)*(?:(?:,\s|\sand\s|\sor\s|\.\.)\d+(?:\.\d+)*)*",
    r"\b\d+\.\d+\.\d+\b",                                   # a version: 1.11.0
    # Names with digits in them: x86-64, i386, loong64, AVX2, C++17, IEEE-754, 9p.
    r"\b[A-Za-z][A-Za-z_+]*\d[\w+]*(?:-\d+)?", r"\bIEEE-754\b", r"\b9p\b", r"\b\d+-bit\b",
    r"\bN at least \d+\b",                                 # a version bound: g++-N, N at least 11
    r"\b2π",                                                # the full turn
    r"\b[\w.+-]+ ?\([1-8]\)",                               # manual sections: write(2), gnuplot (1)
    r"(?m)^ {0,3}\d+\. ",                                   # a numbered list's items
    # Exit statuses.
    r"\*\*(?:0|1|127)\*\*", r"(?m)^\.B [01]$",
    r"\b(?:status|exits?|exit with)(?: status)? (?:0|1|127)\b",
]

# CONTRIBUTING.md describes the suite's, CI's and the formatting test's own
# settings and timings, none of them a figure of the table: these kinds and
# phrases are allowed there, and only there.
ALLOWED_IN = {
    "CONTRIBUTING.md": [
        r"\b\d+\s*(?:s|seconds?|minutes?|CPU-minutes|hours?)\b", r"\bminutes\s+on\s+\d+\b",
        r"\b\d+\s+cores\b", r"\b\d+(?:\s+or\s+\d+)?\s+[KMG]iB\b", r"\b\d+\s+million\b",
        r"\b2\^-?\d+", r"\[\d+, \d+\)", r"\|value\| < \d+", r"\bk/\d+",
    ] + [r"\s+".join(map(re.escape, phrase.split())) for phrase in [
        "from 0 to 1", "the one below 1", "the one holding 23.45", "return 0", "(10 where",
    ]],
}


# The commands that a line of code or a code span may begin with: its
# numbers are options and arguments, not figures.
COMMANDS = {"cmake", "ctest", "apt-get", "python3", "declination", "./build/declination",
            "awk", "gnuplot", "groff", "valgrind", "ulimit", "man", "git", "bench/run",
            "packaging/release", "packaging/check-release", "tests/make_expected.py"}

# Figures that belong between markers wherever they stand, code included.
DERIVED_SHAPE = re.compile(r"\d+\.\d{6}(?!\d)|\d(?:\.\d+)?e[-+]?\d+|\d(?:\.\d+)? ?× ?10")

NUMBER = re.compile(r"\d+(?:[.,]\d+)*")
BENCHMARK = re.compile(r"<!-- benchmark -->(.*?)<!-- /benchmark -->", re.S)
BENCHMARK_HEADER = re.compile(r"^Measured by `bench/run` on \d{4}-\d\d-\d\d\b.*\bon ", re.M)


def blank(text: str, start: int, end: int, mark: str = "§") -> str:
    """TEXT with [start, end) replaced by MARK and the same number of line feeds."""
    return text[:start] + mark + "\n" * text.count("\n", start, end) + text[end:]


def blank_all(pattern, text: str, mark: str = "§") -> str:
    for m in reversed(list(re.finditer(pattern, text))):
        text = blank(text, m.start(), m.end(), mark)
    return text


def is_command(code: str) -> bool:
    """Whether a piece of code is a command line or a single identifier."""
    code = code.strip()
    words = code.split()
    if not words:
        return False
    if words[0] == "$" and len(words) > 1:
        words = words[1:]
    while len(words) > 1 and re.fullmatch(r"[A-Z_][A-Z0-9_]*=\S*", words[0]):
        words = words[1:]                                   # VARIABLE=value command
    if words[0] in COMMANDS:
        return True
    return len(words) == 1 and bool(re.search(r"[A-Za-z_%=/]", code))


def markdown_code(text: str):
    """The (start, end) offsets of every code line and code span."""
    spans = []
    offset, fenced, code_block, previous_blank = 0, False, False, True
    prose = list(text)
    for raw in text.splitlines(keepends=True):
        line = raw.rstrip("\n")
        code = fenced or line.lstrip().startswith("```") or (
            line.startswith("    ") and (previous_blank or code_block))
        if line.lstrip().startswith("```"):
            fenced = not fenced
        if code:
            spans.append((offset, offset + len(line)))
            prose[offset:offset + len(line)] = " " * len(line)
        code_block = (code and not fenced) or (code_block and not line.strip())
        previous_blank = not line.strip()
        offset += len(raw)
    # Code spans, which may run over a line break but not a blank line.
    for m in re.finditer(r"(`+)((?:(?!\n[ \t]*\n).)+?)\1", "".join(prose), re.S):
        spans.append((m.start(2), m.end(2)))
    return spans


def roff_text(text: str):
    """The page's text as read: comments, the title line and escapes gone, and its code lines."""
    out, code, nofill, offset = [], [], False, 0
    for raw in text.splitlines(keepends=True):
        line = raw.rstrip("\n")
        if line.startswith(('.\\"', ".TH ")):
            line = ""
        elif line in (".nf", ".fi"):
            nofill = line == ".nf"
        line = re.sub(r"\\f(?:\(..|\[[^]]*\]|.)", "", line)
        for escape, plain in ((r"\-", "-"), (r"\(*p", "π"), (r"\(mu", "×"), (r"\&", ""), (r"\e", "\\")):
            line = line.replace(escape, plain)
        if nofill and not line.startswith("."):
            code.append((offset, offset + len(line)))
        out.append(line + "\n")
        offset += len(line) + 1
    return "".join(out), code


class Check:
    def __init__(self, source: str):
        self.source = source
        self.figures = derivation.figures(source)
        self.problems = []

    def problem(self, name: str, text: str, offset: int, message: str):
        self.problems.append("%s:%d: %s" % (name, text.count("\n", 0, offset) + 1, message))

    def document(self, name: str):
        with open(os.path.join(self.source, name), encoding="utf-8") as f:
            text = f.read()
        roff = name.endswith(".in")
        self.markers(name, text, roff)
        self.numbers(name, text, roff)
        if name == "README.md":
            self.benchmark(name, text)

    # Every figure between markers is what the derivation writes there.
    def markers(self, name: str, text: str, roff: bool):
        opened = len(re.findall(r'<!-- figure:|^\.\\" figure:', text, re.M))
        closed = len(re.findall(r'<!-- /figure -->|^\.\\" /figure$', text, re.M))
        found = len((derivation.ROFF_BLOCK if roff else derivation.MARKDOWN_FIGURE).findall(text))
        if not opened == closed == found:
            self.problem(name, text, 0, "%d figures opened, %d closed and %d paired: a marker is "
                         "malformed" % (opened, closed, found))
        # A line that begins with an HTML comment is an HTML block in
        # Markdown, which ends the paragraph and leaves the line unrendered.
        for m in [] if roff else derivation.MARKDOWN_FIGURE.finditer(text):
            if "\n" not in m.group(2) and not text[text.rfind("\n", 0, m.start()) + 1:m.start()].strip():
                self.problem(name, text, m.start(), "figure %s begins a line, which Markdown then "
                             "takes for an HTML block: move a word before it" % m.group(1))
        unknown = []
        written = derivation.fill(text, roff, self.figures, unknown)
        for figure in sorted(set(unknown)):
            at = text.find(figure)
            self.problem(name, text, at, "no figure is named %r" % figure)
        if written == text:
            return
        pattern = derivation.ROFF_BLOCK if roff else derivation.MARKDOWN_FIGURE
        for have, want in zip(pattern.finditer(text), pattern.finditer(written)):
            if have.group(2) == want.group(2):
                continue
            a, b = have.group(2).strip("\n").split("\n"), want.group(2).strip("\n").split("\n")
            for tag, i, j, k, l in difflib.SequenceMatcher(None, a, b).get_opcodes():
                if tag != "equal":
                    self.problem(name, text, have.start(2) + len("\n".join(a[:i])) + 1,
                                 "figure %s reads %r; the derivation writes %r"
                                 % (have.group(1), "\n".join(a[i:j]), "\n".join(b[k:l])))
        self.problems.append("%s: differs from what `python3 tests/make_expected.py --update-docs` "
                             "writes" % name)

    # No number outside the markers but the allowed ones.
    def numbers(self, name: str, text: str, roff: bool):
        original = text.splitlines()
        if roff:
            text = blank_all(derivation.ROFF_BLOCK, text)
            text = blank_all(derivation.ROFF_STRING, text)
            text, code = roff_text(text)
        else:
            text = blank_all(derivation.MARKDOWN_FIGURE, text)
            text = blank_all(BENCHMARK, text)
            text = blank_all(re.compile(r"<!--.*?-->", re.S), text, "")
            code = markdown_code(text)
        allowed = set()
        for pattern in ALLOWED + ALLOWED_IN.get(name, []):
            for m in re.finditer(pattern, text):
                allowed.update(range(m.start(), m.end()))
        for start, end in code:
            if is_command(text[start:end]):
                allowed.update(range(start, end))
        for m in DERIVED_SHAPE.finditer(text):
            self.problem(name, text, m.start(), "%r is a derived figure outside the markers"
                         % m.group(0))
        for m in NUMBER.finditer(text):
            if not set(range(m.start(), m.end())) <= allowed and not DERIVED_SHAPE.match(text, m.start()):
                line = original[text.count("\n", 0, m.start())].strip()
                self.problem(name, text, m.start(), "the number %s in %r is neither a figure between "
                             "markers nor allowed in tests/check_docs.py" % (m.group(0), line))

    # The benchmark table is bench/run's report, dated and naming its machine.
    def benchmark(self, name: str, text: str):
        tables = BENCHMARK.findall(text)
        if len(tables) != 1 or not BENCHMARK_HEADER.search(tables[0]):
            self.problem(name, text, 0, "the benchmark table must stand once between <!-- benchmark "
                         "--> and <!-- /benchmark -->, as bench/run prints it, with its date and machine")

    # The examples' outputs are what awk prints from the table.
    def examples(self):
        awk = shutil.which("awk")
        if awk is None:
            print("awk not found: the examples' outputs are not compared with awk's")
            return
        with open(os.path.join(self.source, "tests", "expected.txt"), "rb") as f:
            expected = f.read()
        for figure in derivation.EXAMPLES:
            command, *output = self.figures[figure]
            program = re.fullmatch(r"\$ declination \| awk '([^']*)'", command).group(1)
            run = subprocess.run([awk, program], input=expected, stdout=subprocess.PIPE, check=False)
            if run.returncode != 0 or run.stdout.decode().splitlines() != output:
                self.problems.append("make_expected.py: example %s gives %r; awk prints %r"
                                     % (figure, output, run.stdout.decode().splitlines()))


def main() -> None:
    if len(sys.argv) != 2:
        sys.exit("usage: " + __doc__.split("Usage: ", 1)[1].split("\n")[0])
    check = Check(sys.argv[1])
    for name in derivation.DOCUMENTS:
        check.document(name)
    check.examples()
    for problem in check.problems:
        print(problem)
    if check.problems:
        print("%d problem%s; `python3 tests/make_expected.py --update-docs` writes the figures anew"
              % (len(check.problems), "" if len(check.problems) == 1 else "s"))
        sys.exit(1)
    print("every figure in %s is the derivation's" % ", ".join(derivation.DOCUMENTS))


if __name__ == "__main__":
    main()
