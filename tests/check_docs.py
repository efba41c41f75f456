#!/usr/bin/env python3
"""Check the documents a user reads.

Usage: check_docs.py generated SOURCE_DIR
           every generated document (README.md, docs/exactness.md, the manual
           page, docs/declination.gp) is what `make_documents.py` writes from its source in
           docs/templates/ and the derivation's figures, byte for byte.
       check_docs.py examples [--require-all] SOURCE_DIR
           every `declination | awk '...'` example of the README and the
           manual page prints the lines the document shows, run on
           tests/expected.txt with mawk and with gawk (and with awk, where
           it is neither), in the C locale and in de_DE.UTF-8, whose decimal
           point is a comma, built with localedef into a scratch LOCPATH.  The examples are tried with whatever is
           installed, but the check passes only when both awks and the
           locale could be tried.
       check_docs.py plain-text [--require-all] SOURCE_DIR MANUAL
           the README has no HTML comment and no prose line over 80 columns;
           MANUAL, the configured manual page, has no line over 80 columns as
           groff renders it at that width.

Skip or fail.  A test that needs what this machine lacks (a tool, a file, a
facility of the kernel) is skipped, saying what is missing; under
DECLINATION_REQUIRE_ALL_TESTS it fails instead, saying the same, so that no
test vanishes unseen from a build that must run them all.  A skip for a fact
of the program or of the machine (its architecture, its C library, its
processor) stays a skip.

Here: tests/CMakeLists.txt passes --require-all under
DECLINATION_REQUIRE_ALL_TESTS; a check that cannot run, or only in part (no
localedef or locale sources, mawk or gawk missing, no groff), raises
CannotRun, and exits with status 77, which CTest takes for a skip, or, given
--require-all, with 1.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True     # leave no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_documents  # noqa: E402
from make_documents import EXPECTED  # noqa: E402

SKIP = 77
WIDTH = 80
UPDATE = "python3 tests/make_documents.py"


class CannotRun(Exception):
    """What this machine lacks, and what to install: the check skips, or
    fails, by the rule above."""


def read(source: str, path: str) -> str:
    with open(os.path.join(source, path), encoding="utf-8") as f:
        return f.read()


# --- The generated documents -------------------------------------------------

def generated(source: str) -> list:
    problems = []
    for path, text in make_documents.documents(source).items():
        have = read(source, path)
        if have != text:
            template = next(t for p, t, _ in make_documents.GENERATED if p == path)
            diff = difflib.unified_diff(have.splitlines(), text.splitlines(), path,
                                        "what %s writes" % UPDATE, lineterm="")
            problems.append("%s is not what its source, %s, and the derivation give:\n%s"
                            % (path, template, "\n".join(diff)))
    if problems:
        problems.append("edit the source in docs/templates/ (never the generated file), "
                        "run `%s` and commit both" % UPDATE)
    return problems


# --- The examples ------------------------------------------------------------

AWK_EXAMPLE = re.compile(r"\$ declination \| awk '([^']*)'")


def roff_plain(line: str) -> str:
    return line.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


def examples_of(name: str, text: str) -> list:
    """The (awk program, lines shown) of each example in a document.

    In Markdown an example is an indented code block, in the manual page a
    no-fill block: its first line is the command, the rest is its output.
    """
    roff = name.endswith(".in")
    lines = [roff_plain(l) for l in text.splitlines()] if roff else text.splitlines()
    found = []
    for i, line in enumerate(lines):
        m = AWK_EXAMPLE.fullmatch(line if roff else line[4:])
        if not m or (not roff and not line.startswith("    ")):
            continue
        shown = []
        for following in lines[i + 1:]:
            if roff and following.startswith("."):
                break
            if not roff and not following.startswith("    "):
                break
            shown.append(following if roff else following[4:])
        found.append((m.group(1), shown))
    mentions = text.count("declination | awk")
    if mentions != len(found):
        raise ValueError("%s mentions `declination | awk` %d times, but %d of them are examples "
                         "this check can read (a code block whose first line is the command "
                         "and whose other lines are its output)" % (name, mentions, len(found)))
    return found


def awks() -> list:
    """Each installed awk, by name: mawk and gawk, and awk if it is neither."""
    found = [(name, path) for name, path in ((n, shutil.which(n)) for n in ("mawk", "gawk")) if path]
    plain = shutil.which("awk")
    if plain and os.path.realpath(plain) not in {os.path.realpath(p) for _, p in found}:
        found.append(("awk", plain))
    return found


def without_locale() -> dict:
    return {k: v for k, v in os.environ.items()
            if not (k in ("LANG", "LANGUAGE", "LOCPATH") or k.startswith("LC_"))}


def decimal_comma(scratch: str) -> dict:
    """The environment of de_DE.UTF-8, built into SCRATCH."""
    localedef = shutil.which("localedef")
    if localedef is None:
        raise CannotRun("localedef is needed to make a decimal-comma locale (apt-get install libc-bin)")
    if not os.access("/usr/share/i18n/locales/de_DE", os.R_OK):
        raise CannotRun("the locale source /usr/share/i18n/locales/de_DE is needed to make a "
                        "decimal-comma locale (apt-get install locales)")
    made = subprocess.run([localedef, "-i", "de_DE", "-f", "UTF-8", os.path.join(scratch, "de_DE.UTF-8")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    if made.returncode != 0:
        raise OSError("localedef -i de_DE -f UTF-8 failed with status %d:\n%s"
                      % (made.returncode, made.stdout.decode(errors="replace")))
    german = dict(without_locale(), LOCPATH=scratch, LC_ALL="de_DE.UTF-8")
    # A locale that did not load would leave every awk in the C locale, and
    # the check would pass without having tried a decimal comma.
    point = subprocess.run(["locale", "decimal_point"], env=german, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=False)
    if point.returncode != 0 or point.stdout.decode().strip() != ",":
        raise OSError("de_DE.UTF-8, built into %s, does not load: `locale decimal_point` printed %r, "
                      "not ','\n%s" % (scratch, point.stdout.decode(), point.stderr.decode()))
    return german


def examples(source: str) -> list:
    """The problems of the examples; raises CannotRun, after trying them with
    what is there, when mawk or gawk is missing or no decimal-comma locale
    can be made.  Either awk can be wrong where the other is right: mawk
    reads numbers in the locale's form, gawk does not."""
    documents = {"README.md": read(source, "README.md"),
                 "the manual page": read(source, "man/declination.1.in")}
    found = {name: examples_of(name if name == "README.md" else "declination.1.in", text)
             for name, text in documents.items()}
    problems = ["%s has no `declination | awk` example" % n for n, e in found.items() if not e]
    installed = awks()
    if not installed:
        raise CannotRun("no awk is installed (apt-get install mawk gawk)")
    with open(os.path.join(source, EXPECTED), "rb") as f:
        table = f.read()
    missing = ["%s is not installed, so the examples were not tried with it (apt-get install %s)"
               % (awk, awk) for awk in ("mawk", "gawk") if awk not in {a for a, _ in installed}]
    with tempfile.TemporaryDirectory(prefix="declination_locales") as scratch:
        environments = [("C", dict(without_locale(), LC_ALL="C"))]
        try:
            environments.append(("de_DE.UTF-8", decimal_comma(scratch)))
        except CannotRun as e:
            missing.append(str(e))
        for document, cases in found.items():
            for program, shown in cases:
                for awk, path in installed:
                    for locale, env in environments:
                        run = subprocess.run([path, program], input=table, env=env, check=False,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                        printed = run.stdout.decode().splitlines()
                        if run.returncode != 0 or run.stderr or printed != shown:
                            problems.append(
                                "%s: `declination | awk '%s'` shows %d lines, but %s in %s "
                                "(exit status %d) prints %d lines, which differ%s:\n%s" % (
                                    document, program, len(shown), awk, locale, run.returncode,
                                    len(printed), ", and writes %r to standard error"
                                    % run.stderr.decode() if run.stderr else "",
                                    "\n".join(difflib.unified_diff(
                                        shown, printed, "shown", "printed", lineterm="", n=1))))
    print("tried %s with %s, under %s" % (
        ", ".join("%d example%s of %s" % (len(e), "" if len(e) == 1 else "s", n) for n, e in found.items()),
        " and ".join(a for a, _ in installed), " and ".join(l for l, _ in environments)))
    if missing and not problems:
        raise CannotRun("\n".join(missing))
    return problems + missing if problems else []


# --- Plain text --------------------------------------------------------------

def markdown_prose(text: str):
    """(line number, line) of each line of a Markdown text that is not code."""
    previous_blank, code = True, False
    for number, line in enumerate(text.splitlines(), 1):
        code = line.startswith("    ") and (previous_blank or code) and bool(line.strip())
        if not code:
            yield number, line
        previous_blank = not line.strip()


def plain_text(source: str, manual: str) -> list:
    """The problems of the README and the manual page as plain text; raises
    CannotRun, when the README has none, if groff is missing."""
    problems = []
    readme = read(source, "README.md")
    for number, line in enumerate(readme.splitlines(), 1):
        if "<!--" in line:
            problems.append("README.md:%d: an HTML comment, which a terminal shows as it is"
                            % number)
    for number, line in markdown_prose(readme):
        if len(line) > WIDTH:
            problems.append("README.md:%d: a prose line of %d columns, over %d"
                            % (number, len(line), WIDTH))
    groff = shutil.which("groff")
    if groff is None:
        if problems:
            return problems + ["groff is needed to check the manual page too (apt-get install groff-base)"]
        raise CannotRun("groff is needed to render the manual page (apt-get install groff-base)")
    # The width man(1) gives the page in an 80-column terminal (MANWIDTH=80);
    # no overstriking and no escape sequences, so that a column is a character.
    run = subprocess.run([groff, "-man", "-Tutf8", "-P-cbou", "-rLL=%dn" % WIDTH, "-rLT=%dn" % WIDTH,
                          manual], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if run.returncode != 0:
        problems.append("groff cannot render %s:\n%s" % (manual, run.stderr.decode()))
    for number, line in enumerate(run.stdout.decode().splitlines(), 1):
        if len(line) > WIDTH:
            problems.append("%s, rendered at %d columns: line %d is %d columns wide: %r"
                            % (manual, WIDTH, number, len(line), line.strip()))
    return problems


def main() -> None:
    args = sys.argv[1:]
    require_all = "--require-all" in args
    args = [a for a in args if a != "--require-all"]
    checks = {("generated", 2): generated, ("examples", 2): examples, ("plain-text", 3): plain_text}
    check = checks.get((args[0] if args else None, len(args)))
    if check is None:
        sys.exit("usage: " + __doc__.split("Usage: ", 1)[1].split("\n\n")[0])
    try:
        problems = check(*args[1:])
    except CannotRun as e:
        print(e)
        sys.exit(1 if require_all else SKIP)
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print("%s: no problem" % args[0])


if __name__ == "__main__":
    main()
