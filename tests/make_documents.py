"""Write the generated documents from their sources and the table's figures.

The README, docs/exactness.md, the manual page and the gnuplot script are
generated: each is written whole from its source in docs/templates/, whose
placeholders {{NAME}} stand for the figures that make_expected.py's
figures() works out from its derivation of the table.  A placeholder inside
a line takes a short figure; one alone on its line takes a code block or a
table too.  This file does no arithmetic of the table: it takes every
figure from the derivation, the margins the table is held to among them,
and escapes each figure for the kind of text it goes into.

The expected table, tests/expected.txt, is generated too, from the
derivation's table().  Run as a program, this writes every generated file
anew and names each one that changed:

Usage: make_documents.py [SOURCE_DIR]
           SOURCE_DIR defaults to the folder above this script's.

tests/check_docs.py fails when a committed document is not what documents()
gives, so a figure cannot drift from the table, and no figure is typed into
a generated file by hand.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
import make_expected as derivation  # noqa: E402

# Each generated file and its source; the kind of text says how a figure is
# escaped.
GENERATED = [
    ("README.md", "docs/templates/README.md", "markdown"),
    ("docs/exactness.md", "docs/templates/exactness.md", "markdown"),
    ("man/declination.1.in", "docs/templates/declination.1.in", "roff"),
    ("docs/declination.gp", "docs/templates/declination.gp", "plain"),
]
PLACEHOLDER = re.compile(r"\{\{([\w.-]+)\}\}")
Code, Table = derivation.Code, derivation.Table
EXPECTED = "tests/expected.txt"


def roff_escape(text: str) -> str:
    text = text.replace("\\", "\\e").replace("-", "\\-").replace("×", "\\(mu").replace("…", "\\&...")
    return "\\&" + text if text.startswith((".", "'")) else text


def render(value, kind: str) -> list:
    """A figure's lines, escaped for a KIND of text."""
    if isinstance(value, Code):
        if kind == "roff":
            return [roff_escape(l) for l in value]
        return ["    " + l for l in value]
    if isinstance(value, Table):
        if kind != "markdown":
            raise TypeError("only Markdown has tables")
        bar = {"l": "---", "r": "--:"}
        rows = [value.header, [bar[a] for a in value.align.split()]] + value.rows
        return ["| " + " | ".join(r) + " |" for r in rows]
    if not isinstance(value, str):
        raise TypeError("not a figure for documents")
    return [roff_escape(value) if kind == "roff" else value]


def generate(template: str, kind: str, f: dict) -> str:
    """TEMPLATE's text with each placeholder replaced by its figure.

    Raises KeyError naming a placeholder that is no figure, and TypeError for
    a block figure placed inside a line.
    """
    out = []
    for number_of_line, line in enumerate(template.splitlines(keepends=True), 1):
        whole = PLACEHOLDER.fullmatch(line.rstrip("\n"))
        if whole and whole.group(1) in f and not isinstance(f[whole.group(1)], str):
            out.append("\n".join(render(f[whole.group(1)], kind)) + line[len(whole.group(0)):])
            continue

        def inline(m):
            if m.group(1) not in f:
                raise KeyError("line %d: no figure is named %r" % (number_of_line, m.group(1)))
            lines = render(f[m.group(1)], kind)
            if len(lines) != 1 or not isinstance(f[m.group(1)], str):
                raise TypeError("line %d: %s is a block; give it a line of its own"
                                % (number_of_line, m.group(1)))
            return lines[0]
        out.append(PLACEHOLDER.sub(inline, line))
    return "".join(out)


def documents(source: str) -> dict:
    """Every generated document's path under SOURCE, with the text it must hold."""
    f = derivation.figures()
    files = {}
    for path, template, kind in GENERATED:
        with open(os.path.join(source, template), encoding="utf-8") as t:
            files[path] = generate(t.read(), kind, f)
    return files


def write(source: str, files: dict) -> None:
    """Write each of FILES (path under SOURCE: text) that differs, and name it."""
    for path, text in files.items():
        full = os.path.join(source, path)
        try:
            with open(full, encoding="utf-8") as old:
                if old.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(full, "w", encoding="utf-8") as new:
            new.write(text)
        print("updated %s" % path)


def main() -> None:
    args = sys.argv[1:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.exit("usage: make_documents.py [SOURCE_DIR]")
    source = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    write(source, {EXPECTED: derivation.table()})
    write(source, documents(source))


if __name__ == "__main__":
    main()
