"""Checking Python values before they become ctypes values, which would wrap
an integer that does not fit without a word."""

from __future__ import annotations

import operator
import os
import sys
from typing import Iterable, Tuple, Union

from ._constants import INT32_MAX, INT32_MIN, NODE_MAX, TABLE_ENTRIES
from ._library import Table

#: A port name: text, bytes, or a path such as ``pathlib.Path("/dev/ttyUSB0")``.
PortName = Union[str, bytes, "os.PathLike[str]"]


def int32(value: int, what: str) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an integer, not bool")
    number = operator.index(value)
    if not INT32_MIN <= number <= INT32_MAX:
        raise ValueError(f"{what} {number} does not fit a signed 32-bit integer")
    return number


def node(value: int) -> int:
    if isinstance(value, bool):
        raise TypeError("the node must be an integer, not bool")
    number = operator.index(value)
    if not 0 <= number <= NODE_MAX:
        raise ValueError(f"node {number} is outside 0 to {NODE_MAX}")
    return number


def wavelength(value: float) -> float:
    if isinstance(value, (str, bytes)):
        raise TypeError("a wavelength must be a number")
    return float(value)


def table(values: Iterable[int]) -> Table:
    """The ctypes table for a sequence of 81 integers."""
    if isinstance(values, Table):
        return values
    entries = tuple(values)
    if len(entries) != TABLE_ENTRIES:
        raise ValueError(f"a calibration table has {TABLE_ENTRIES} entries, not {len(entries)}")
    return Table(*(int32(entry, f"table entry {k}") for k, entry in enumerate(entries)))


def as_tuple(values: Table) -> Tuple[int, ...]:
    return tuple(values)


def port_name(port: PortName) -> bytes:
    """The port name as the 8-bit text that ZARN_OpenConnection takes."""
    if isinstance(port, bytes):
        name = port
    else:
        text = os.fspath(port)
        if isinstance(text, bytes):
            name = text
        elif sys.platform == "win32":
            name = text.encode("mbcs")  # the ANSI code page of CreateFileA
        else:
            name = os.fsencode(text)
    if b"\0" in name:
        raise ValueError("a port name cannot hold a zero byte")
    return name
