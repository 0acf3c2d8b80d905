"""Keeping the library's echo of the program listing out of the program's
standard output.

The library writes the listing with C's stdio to file descriptor 1, beneath
Python's ``sys.stdout``, so ``contextlib.redirect_stdout`` cannot see it. The
descriptor itself is pointed at the null device for the length of the call:
``dup`` keeps the real standard output, ``dup2`` puts the null device in its
place, and ``dup2`` puts it back afterwards. Whatever was buffered for
standard output before (Python's ``sys.stdout`` and C's ``stdout``) is
flushed first, so that it goes where it was meant to go.

On Windows the DLL writes through msvcrt.dll, whose descriptor table is not
Python's; there the same is done with msvcrt's own ``_dup`` and ``_dup2``.
The descriptor is the process's: other threads that write to standard output
during the call lose their output as well.
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import sys
from typing import Iterator

_STANDARD_OUTPUT = 1


class _Descriptors:
    """dup, dup2, open and close of one C runtime's descriptor table."""

    def __init__(self) -> None:
        if sys.platform == "win32":
            runtime = ctypes.CDLL("msvcrt")
            self._dup = runtime._dup
            self._dup2 = runtime._dup2
            self._close = runtime._close
            self._open_null = lambda: runtime._open(b"NUL", os.O_WRONLY)
            self._flush = lambda: runtime.fflush(None)
        else:
            c_library = ctypes.CDLL(None)
            self._dup = os.dup
            self._dup2 = os.dup2
            self._close = os.close
            self._open_null = lambda: os.open(os.devnull, os.O_WRONLY)
            self._flush = lambda: c_library.fflush(None)

    def dup(self, fd: int) -> int:
        try:
            return self._dup(fd)
        except OSError:
            return -1

    def dup2(self, fd: int, to: int) -> None:
        self._dup2(fd, to)

    def close(self, fd: int) -> None:
        self._close(fd)

    def open_null(self) -> int:
        return self._open_null()

    def flush(self) -> None:
        self._flush()


def flush_python_output() -> None:
    """Writes out what Python holds for standard output, so that the library's
    own writes to file descriptor 1 come after it, in the order of events."""
    stream = sys.stdout
    if stream is not None:
        with contextlib.suppress(OSError, ValueError, AttributeError):
            stream.flush()


@contextlib.contextmanager
def standard_output_to_null() -> Iterator[None]:
    """Sends file descriptor 1 to the null device while the block runs."""
    flush_python_output()
    descriptors = _Descriptors()
    descriptors.flush()
    saved = descriptors.dup(_STANDARD_OUTPUT)
    if saved < 0:
        # No standard output at all: the echo has nowhere to go.
        yield
        return
    try:
        null = descriptors.open_null()
        try:
            descriptors.dup2(null, _STANDARD_OUTPUT)
        finally:
            descriptors.close(null)
        try:
            yield
        finally:
            # The library flushes its echo; this also catches anything else
            # written in C meanwhile, before the real output comes back.
            descriptors.flush()
            descriptors.dup2(saved, _STANDARD_OUTPUT)
    finally:
        descriptors.close(saved)
