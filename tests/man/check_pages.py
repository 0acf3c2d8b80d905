#!/usr/bin/python3
"""The library's man pages (man/man3/) against the headers and the tool.

    check_pages.py warnings FOLDER...
        `man --warnings -l` prints no warning for any page under the
        folders (the source's man/, and the build's folder of the tools'
        generated pages).
    check_pages.py reference SOURCE_DIR
        one page for every function the two headers declare, and the
        zarnexlib(3) overview naming them all; each page has its sections in
        order, its SYNOPSIS holds the header's declaration, every result the
        header's comment names stands as an item of its RETURN VALUE, that
        item says what the code means in the words of the zarnex tool, and
        every page it refers to exists. The checks are then shown to fail on
        a page with one code left out and one meaning reworded.
    check_pages.py tools MAN_DIR ZARNEX ZARNEX_SIM
        the tools' pages as the build made them: zarnex(1) has every
        command of `zarnex --help` with every option and argument of the
        command's own --help, and both pages an EXIT STATUS section.
    check_pages.py examples SOURCE_DIR CC LIBRARY_DIR SIMULATOR
        the pages' EXAMPLES, built against both libraries and run against
        the simulated controller by tests/readme/check_examples.sh as it
        runs the README's and the guides': each program is written out as a
        ```c block of a document of its own, the output the page shows after
        it as a ```text block, which the program's output must end with.

The tool's words are taken from its table of meanings, client/texts.json,
which the tool, the Tango server and the Python package share. The conversion
library's two functions have no words of the tool's; their pages are held to
the header's codes alone.
"""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "ERRORS", "NOTES", "EXAMPLES", "SEE ALSO"]
OPTIONAL_SECTIONS = {"ERRORS"}
HEADERS = ["include/zarnexlib.h", "include/zarnexconv.h"]
OVERVIEW = "zarnexlib"

failures: List[str] = []


def fail(text: str) -> None:
    failures.append(text)
    print(f"FAIL {text}", file=sys.stderr)


def ok(text: str) -> None:
    print(f"ok   {text}", file=sys.stderr)


# --- the headers


def declarations(source: Path) -> Dict[str, Tuple[str, str]]:
    """name: (declaration, the comment above it) for every function of the
    public headers, the declaration as one line."""
    found: Dict[str, Tuple[str, str]] = {}
    for header in HEADERS:
        text = (source / header).read_text()
        for match in re.finditer(r"/\*((?:(?!\*/).)*)\*/\s*\n((?:ZARN_API|ZARNCONV_API)[^;]*;)", text, re.S):
            comment, declaration = match.group(1), " ".join(match.group(2).split())
            name = re.search(r"\b(ZARN_\w+)\s*\(", declaration).group(1)
            found[name] = (declaration, " ".join(comment.replace("*", " ").split()))
    return found


def codes_named(comment: str) -> List[str]:
    """The results that a function's comment names: every negative code (a
    range "-2 to -5" counts each), the value after "Returns", a value that a
    "when", "while", "otherwise", "below" or "above" explains, and NaN."""
    codes: List[str] = []

    def add(code: str) -> None:
        if code not in codes:
            codes.append(code)

    for match in re.finditer(r"(?<![\w.])-(\d+)(?:\s+to\s+-(\d+))?", comment):
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else first
        for code in range(first, last + 1):
            add(str(-code))
    for match in re.finditer(r"\bReturns (\d+)\b", comment):
        add(match.group(1))
    for match in re.finditer(r"(?<![\w.-])(\d+(?:\.\d+)?),? (?:when|while|otherwise|below|above)\b", comment):
        add(match.group(1))
    if re.search(r"\bNaN\b", comment):
        add("NaN")
    return codes


# --- the tool's words


TEXTS = Path("client") / "texts.json"


def tool_words(source: Path) -> Tuple[str, Dict[Tuple[str, str], str]]:
    """The meanings that the tool, the Tango server and the Python package
    give each failure result, from the one file that holds them."""
    try:
        rows = json.loads((source / TEXTS).read_text())["meanings"]
    except (OSError, ValueError, KeyError):
        return "", {}
    return str(TEXTS), {(call, str(code)): meaning for call, code, meaning in rows}


# --- the pages, read from their source


def roff_text(lines: List[str]) -> str:
    """What a run of man(7) lines reads as, in one line: the font macros'
    arguments joined as they print, the escapes as their characters."""
    words: List[str] = []
    for line in lines:
        macro = re.match(r"^\.(B|I|SM|BR|RB|BI|IB|IR|RI)(?:\s+(.*))?$", line)
        if macro:
            arguments = re.findall(r'"([^"]*)"|(\S+)', macro.group(2) or "")
            parts = [quoted or bare for quoted, bare in arguments]
            line = (" " if macro.group(1) in ("B", "I", "SM") else "").join(parts)
        elif line.startswith("."):
            continue
        for escape, character in ((r"\-", "-"), (r"\(aq", "'"), (r"\(en", "\u2013"), (r"\ ", " "),
                                  (r"\&", ""), (r"\c", ""), (r"\e", "\\")):
            line = line.replace(escape, character)
        line = re.sub(r"\\f(\[[^]]*\]|.)", "", line)
        words.append(line)
    return " ".join(" ".join(words).split())


def sections(page: str) -> List[Tuple[str, List[str]]]:
    found: List[Tuple[str, List[str]]] = []
    for line in page.splitlines():
        heading = re.match(r'^\.SH\s+"?([^"]*)"?\s*$', line)
        if heading:
            found.append((heading.group(1), []))
        elif found:
            found[-1][1].append(line)
    return found


def result_items(lines: List[str]) -> Dict[str, str]:
    """tag: text of every .TP item of a RETURN VALUE section, nested ones
    included."""
    items: Dict[str, str] = {}
    tag: Optional[str] = None
    body: List[str] = []
    expect_tag = False

    def close() -> None:
        if tag is not None:
            items[tag] = roff_text(body)

    for line in lines:
        if expect_tag:
            tag, body, expect_tag = roff_text([line]), [], False
        elif line.startswith(".TP"):
            close()
            tag, expect_tag = None, True
        elif re.match(r"^\.(PP|P|LP|RS|RE|SS)\b", line):
            close()
            tag = None
        elif tag is not None:
            body.append(line)
    close()
    return items


def own(target: str) -> bool:
    """Whether a page named in SEE ALSO or the text is one of the library's."""
    return target.startswith(("ZARN_", "zarnex"))


def references(page: str) -> List[str]:
    return re.findall(r"^\.BR\s+(\S+)\s+\((\d)\)", page, re.M)


def check_page(name: str, page: str, declaration: str, comment: str,
               words: Dict[Tuple[str, str], str], pages: Dict[str, str]) -> List[str]:
    """What is wrong with the page of function `name`; empty when nothing."""
    wrong: List[str] = []
    found = sections(page)
    headings = [heading for heading, _ in found]
    wanted = [s for s in SECTIONS if s not in OPTIONAL_SECTIONS or s in headings]
    if headings != wanted:
        wrong.append(f"sections {headings}, not {wanted}")
    body = dict(found)
    synopsis = roff_text(body.get("SYNOPSIS", []))
    if declaration not in synopsis:
        wrong.append(f"SYNOPSIS does not hold the header's \"{declaration}\"")
    name_line = roff_text(body.get("NAME", []))
    if not name_line.startswith(f"{name} - "):
        wrong.append(f"NAME is \"{name_line}\"")
    items = result_items(body.get("RETURN VALUE", []))
    for code in codes_named(comment):
        if code not in items:
            wrong.append(f"the header names the result {code}, which RETURN VALUE does not list "
                         f"(it lists {list(items)})")
    for (call, code), meaning in words.items():
        if call != name:
            continue
        if code not in items:
            wrong.append(f"the tool has words for {code}, which RETURN VALUE does not list")
        elif meaning not in items[code]:
            wrong.append(f"RETURN VALUE's {code} does not say \"{meaning}\" (it says \"{items[code]}\")")
    for target, section in references(page):
        if section == "3" and own(target) and target not in pages:
            wrong.append(f"refers to {target}({section}), which has no page")
    return wrong


def reference(source: Path) -> None:
    functions = declarations(source)
    if len(functions) != 12:
        fail(f"the headers declare {len(functions)} functions, not the ten exports and two conversions")
    pages = {path.stem: path.read_text() for path in (source / "man" / "man3").glob("*.3")}
    where, words = tool_words(source)
    if not words:
        fail("no table of the tool's words found in client/texts.json")
    else:
        ok(f"the tool's words: {len(words)} codes, from {where}")
    for name, (declaration, comment) in sorted(functions.items()):
        if name not in pages:
            fail(f"no page man/man3/{name}.3")
            continue
        wrong = check_page(name, pages[name], declaration, comment, words, pages)
        for text in wrong:
            fail(f"{name}.3: {text}")
        if not wrong:
            ok(f"{name}.3: its sections, the header's declaration, the results {codes_named(comment)}"
               f"{' in the tool words' if any(call == name for call, _ in words) else ''}")
    overview = pages.get(OVERVIEW, "")
    named = {target for target, section in references(overview) if section == "3"}
    missing = sorted(set(functions) - named)
    if not overview.startswith("'\\\" t") and ".TS" in overview:
        fail(f"{OVERVIEW}.3 has a table but no tbl line first")
    if missing:
        fail(f"{OVERVIEW}.3 does not name {missing}")
    elif not roff_text(dict(sections(overview)).get("NAME", [])).startswith("zarnexlib, zarnexconv - "):
        fail(f"{OVERVIEW}.3's NAME does not name zarnexlib and zarnexconv")
    else:
        ok(f"{OVERVIEW}.3 names all {len(functions)} functions")
    for target, section in references(overview):
        if section == "3" and own(target) and target not in pages:
            fail(f"{OVERVIEW}.3 refers to {target}(3), which has no page")

    # An alias is a page of one .so request, which Debian's dh_installman
    # turns into a link to the page it names.
    for alias, page in sorted(pages.items()):
        request = re.fullmatch(r"\.so man3/(\S+)\.3\n", page)
        if request and request.group(1) not in pages:
            fail(f"{alias}.3 is an alias of {request.group(1)}.3, which does not exist")
        elif request:
            ok(f"{alias}(3) is an alias of {request.group(1)}(3)")

    # The checks can fail: a page with the code -3 left out, and one whose -1
    # says something else than the tool.
    name = "ZARN_OpenConnection"
    declaration, comment = functions[name]
    page = pages[name]
    dropped = re.sub(r"^\.TP\n\.B \\-3\n[^.][^\n]*\n", "", page, flags=re.M)
    reworded = page.replace("the port cannot be opened", "the port did not open", 1)
    for what, changed, expected in (("-3 left out", dropped, "names the result -3"),
                                    ("-1 reworded", reworded, "does not say \"the port cannot be opened")):
        wrong = check_page(name, changed, declaration, comment, words, pages)
        if changed == page or not any(expected in text for text in wrong):
            fail(f"the check does not notice {name}.3 with {what}: {wrong}")
        else:
            ok(f"the check notices {name}.3 with {what}")


def warnings(folders: List[Path]) -> None:
    # On a terminal's width, and as lintian runs it (wider, with troff's own
    # output, where a table that a page break would split draws a warning).
    runs = [({"MANWIDTH": "80"}, []), ({"MANWIDTH": "120", "MANROFFSEQ": ""}, ["-Tutf8", "-Z"])]
    pages = [(folder, path) for folder in folders for path in sorted(folder.rglob("*.[0-9]"))]
    if not pages:
        fail(f"no man pages in {[str(folder) for folder in folders]}")
    for folder, path in pages:
        for settings, options in runs:
            environment = dict(os.environ, LC_ALL="C.UTF-8", **settings)
            # From the top of the hierarchy, where an alias's .so request
            # (".so man3/zarnexlib.3") is resolved, as man-db resolves it.
            command = ["man", "--warnings", "-E", "UTF-8", "-l", *options, str(path.relative_to(folder))]
            done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  env=environment, cwd=folder)
            if done.returncode != 0 or done.stderr:
                fail(f"MANWIDTH={settings['MANWIDTH']} {' '.join(command)} in {folder} (status {done.returncode}):"
                     f"\n{done.stderr}")
        ok(f"man --warnings -l {path.name} prints nothing")


def tool_pages(folder: Path, zarnex: str, simulator: str) -> None:
    def help_of(*arguments: str) -> str:
        return subprocess.run(list(arguments) + ["--help"], capture_output=True, text=True, check=True).stdout

    def names(text: str) -> List[str]:
        """The options and arguments that a --help lists, --help aside."""
        listed = re.findall(r"^  (?:-\w,)?(--[\w-]+|[A-Z][A-Z_]+)\b", text, re.M)
        return [name for name in listed if name != "--help"]

    pages = {}
    for program in ("zarnex", "zarnex-sim"):
        path = folder / f"{program}.1"
        pages[program] = roff_text(path.read_text().splitlines()) if path.exists() else ""
        if ".SH \"EXIT STATUS\"" not in (path.read_text() if path.exists() else ""):
            fail(f"{program}.1 has no EXIT STATUS section")
    for name in names(help_of(simulator)):
        if name not in pages["zarnex-sim"]:
            fail(f"zarnex-sim.1 does not name its option {name}")
    # zarnex(1)'s subsections by their titles, each as it reads.
    subsections: Dict[str, str] = {}
    title = ""
    source = (folder / "zarnex.1").read_text() if (folder / "zarnex.1").exists() else ""
    for line in source.splitlines():
        heading = re.match(r'^\.S[SH]\s+"?([^"]*)"?\s*$', line)
        if heading:
            title = roff_text([heading.group(1)])
            subsections[title] = ""
        elif title:
            subsections[title] += roff_text([line]) + " "
    commands = re.findall(r"^  ([a-z]+)\s", help_of(zarnex).split("Subcommands:")[1], re.M)
    for command in commands:
        usage = re.search(r"^Usage: (.*)$", help_of(zarnex, command), re.M).group(1)
        missing = [name for name in names(help_of(zarnex, command)) if name not in subsections.get(usage, "")]
        if usage not in subsections:
            fail(f"zarnex.1 has no section \"{usage}\"")
        elif missing:
            fail(f"zarnex.1's \"{usage}\" does not name {missing}")
    if not failures:
        ok(f"zarnex.1 has its {len(commands)} commands with their options, zarnex-sim.1 its options, both an "
           "EXIT STATUS")


def examples(source: Path, compiler: str, library: str, simulator: str) -> None:
    blocks: List[str] = []
    for path in sorted((source / "man" / "man3").glob("*.3")):
        lines = dict(sections(path.read_text())).get("EXAMPLES", [])
        inside: Optional[List[str]] = None
        for line in lines:
            if line.startswith(".EX"):
                inside = []
            elif line.startswith(".EE"):
                text = "\n".join(inside or [])
                for escape, character in ((r"\-", "-"), (r"\(aq", "'"), (r"\e", "\\"), (r"\&", "")):
                    text = text.replace(escape, character)
                kind = "c" if text.startswith("#include") else "text"
                blocks.append(f"{path.name}\n\n```{kind}\n{text}\n```\n")
                inside = None
            elif inside is not None:
                inside.append(line)
    if not any("```c" in block for block in blocks):
        fail("no example in the pages")
        return
    with tempfile.TemporaryDirectory(prefix="zarnex-man-") as folder:
        readme = Path(folder) / "examples.md"
        readme.write_text("\n".join(blocks))
        done = subprocess.run([str(source / "tests" / "readme" / "check_examples.sh"), "c", compiler,
                               str(source / "include"), library, simulator, str(readme)])
    if done.returncode != 0:
        fail("the pages' examples (above)")
    else:
        ok(f"{sum('```c' in block for block in blocks)} examples built and run")


def main() -> int:
    mode, source = sys.argv[1], Path(sys.argv[2])
    if mode == "warnings":
        warnings([Path(folder) for folder in sys.argv[2:]])
    elif mode == "reference":
        reference(source)
    elif mode == "tools":
        tool_pages(source, *sys.argv[3:5])
    elif mode == "examples":
        examples(source, *sys.argv[3:6])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
