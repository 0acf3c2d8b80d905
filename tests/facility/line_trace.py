"""A simulator's trace, read back: what the server sent down an instrument's
line."""

from __future__ import annotations

import os
import re
from typing import List, Optional, Tuple

from layout import REFRESH_PERIOD_S


class Trace:
    """A simulator's trace file: every command and reply, time-stamped in
    seconds from the simulator's start."""

    LINE = re.compile(r"^\[\s*([\d.]+)\] (<-|->) (.*)$")

    def __init__(self, path: str) -> None:
        self.path = path

    def mark(self) -> int:
        return os.path.getsize(self.path)

    def lines(self, since: int = 0, until: Optional[int] = None) -> List[Tuple[float, str, str]]:
        """(time, direction, text) of each traced command ("<-", its node
        number and line end left off) and reply ("->") from byte `since` to
        byte `until`."""
        with open(self.path, "rb") as trace:
            trace.seek(since)
            text = trace.read(None if until is None else until - since).decode(errors="replace")
        found = []
        for line in text.splitlines():
            match = self.LINE.match(line)
            if match:
                body = match.group(3)
                if match.group(2) == "<-":
                    body = re.sub(r"^\d+", "", body)
                    body = body[:-2] if body.endswith("\\r") else body
                found.append((float(match.group(1)), match.group(2), body))
        return found

    def commands(self, since: int = 0, until: Optional[int] = None) -> List[str]:
        return [body for _, direction, body in self.lines(since, until) if direction == "<-"]

    def without_refreshes(self, since: int, until: int) -> Tuple[List[str], int]:
        """The commands from `since` to `until` less the idle device's
        refreshes: a position query that comes after the line has been quiet
        for most of a RefreshPeriod (the server's port thread asks only
        when nothing else has happened for that long). Answers the commands
        left and the number of refreshes taken out."""
        kept: List[str] = []
        refreshes = 0
        previous: Optional[float] = None
        for when, direction, body in self.lines(since, until):
            if direction == "<-" and body == "POS" and previous is not None and \
                    when - previous >= 0.9 * REFRESH_PERIOD_S:
                refreshes += 1
            elif direction == "<-":
                kept.append(body)
            previous = when
        return kept, refreshes


QUERIES = {"VER", "GPROGSEQ", "POS", "GST", "GAST"}


def moving_commands(commands: List[str]) -> List[str]:
    return [c for c in commands if c not in QUERIES]
