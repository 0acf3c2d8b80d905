"""How the facility test fails: an AssertionError with what was found, which
the runner prints as the FAIL line."""

from __future__ import annotations


def fail(message: str) -> None:
    raise AssertionError(message)


def check(condition: bool, message: str) -> None:
    if not condition:
        fail(message)
