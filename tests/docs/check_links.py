#!/usr/bin/python3
"""Every relative link of the project's Markdown files points at a file that
exists, and a link with a #fragment at a heading of that file (or of its
own) whose anchor, as GitHub makes it, is that fragment.

    check_links.py FILE.md...

Links to other sites (http:, https:, mailto:) are not followed. Links inside
code (fenced blocks and `spans`) are text, not links.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Dict, List, Set

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")


def prose(text: str) -> str:
    """The text with its fenced blocks and code spans blanked out."""
    text = re.sub(r"^```.*?^```[ \t]*$", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def anchors(path: Path) -> Set[str]:
    """The anchors of a file's headings, as GitHub makes them: lower case,
    punctuation dropped but for hyphens, spaces as hyphens, a repeated
    anchor numbered from -1."""
    found: Set[str] = set()
    seen: Dict[str, int] = {}
    text = re.sub(r"^```.*?^```[ \t]*$", "", path.read_text(), flags=re.S | re.M)
    for heading in re.findall(r"^#{1,6}[ \t]+(.+?)[ \t#]*$", text, re.M):
        heading = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
        slug = re.sub(r"[^\w\- ]", "", heading.replace("`", "").lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def check(path: Path) -> List[str]:
    wrong: List[str] = []
    for target in LINK.findall(prose(path.read_text())):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue
        name, _, fragment = target.partition("#")
        linked = (path.parent / name).resolve() if name else path
        if not linked.exists():
            wrong.append(f"{path}: the link to {target}: no such file {linked}")
        elif fragment and (linked.is_dir() or linked.suffix != ".md"):
            wrong.append(f"{path}: the link to {target}: {linked.name} has no headings")
        elif fragment and fragment not in anchors(linked):
            wrong.append(f"{path}: the link to {target}: {linked.name} has no heading #{fragment}")
    return wrong


def main() -> int:
    failures = 0
    for name in sys.argv[1:]:
        path = Path(name)
        wrong = check(path)
        for text in wrong:
            print(f"FAIL {text}", file=sys.stderr)
        failures += len(wrong)
        if not wrong:
            links = len(LINK.findall(prose(path.read_text())))
            print(f"ok   {path}: its {links} links", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
