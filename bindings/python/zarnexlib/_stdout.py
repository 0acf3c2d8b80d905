"""Keeping the library's echo of the program listing out of the program's
standard output, or taking it to pass it on.

The library writes the listing with C's stdio to file descriptor 1, beneath
Python's ``sys.stdout``, so ``contextlib.redirect_stdout`` cannot see it. The
descriptor itself is pointed elsewhere for the length of the call (the null
device, or a file that takes the echo): ``dup`` keeps the real standard
output, ``dup2`` puts the other file in its place, and ``dup2`` puts it back
afterwards. Whatever was buffered for standard output before (Python's
``sys.stdout`` and C's ``stdout``) is flushed first, so that it goes where it
was meant to go.

On Windows the DLL's C runtime is msvcrt.dll, whose descriptor table is not
Python's; there the same is done with msvcrt's own ``_dup``, ``_dup2`` and
``_open``. The descriptor is the process's: other threads that write to
standard output during the call lose their output as well (or have it taken
with the echo).
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import sys
import tempfile
from typing import Callable, Iterator

_STANDARD_OUTPUT = 1
#: msvcrt's _O_BINARY, which Python's os module has only on Windows.
_WINDOWS_BINARY = 0x8000


class _Descriptors:
    """dup, dup2, open and close of one C runtime's descriptor table."""

    def __init__(self) -> None:
        if sys.platform == "win32":
            runtime = ctypes.CDLL("msvcrt")
            self._dup = runtime._dup
            self._dup2 = runtime._dup2
            self._close = runtime._close
            self._open_null = lambda: runtime._open(b"NUL", os.O_WRONLY)
            # Binary, so that the echo's line ends reach the file as the
            # library writes them.
            self._open_file = lambda path: runtime._open(os.fsencode(path), os.O_WRONLY | _WINDOWS_BINARY)
            self._flush = lambda: runtime.fflush(None)
        else:
            c_library = ctypes.CDLL(None)
            self._dup = os.dup
            self._dup2 = os.dup2
            self._close = os.close
            self._open_null = lambda: os.open(os.devnull, os.O_WRONLY)
            self._open_file = lambda path: os.open(path, os.O_WRONLY)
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

    def open_for_writing(self, path: str) -> int:
        descriptor = self._open_file(path)
        if descriptor < 0:
            raise OSError(f"cannot open {path} to take standard output")
        return descriptor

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
def _standard_output_into(open_target: Callable[[_Descriptors], int]) -> Iterator[None]:
    """Points file descriptor 1 at the descriptor that ``open_target`` opens
    while the block runs, and back at the real standard output afterwards."""
    flush_python_output()
    descriptors = _Descriptors()
    descriptors.flush()
    saved = descriptors.dup(_STANDARD_OUTPUT)
    if saved < 0:
        # No standard output at all: the echo has nowhere to go.
        yield
        return
    try:
        target = open_target(descriptors)
        try:
            descriptors.dup2(target, _STANDARD_OUTPUT)
        finally:
            descriptors.close(target)
        try:
            yield
        finally:
            # The library flushes its echo; this also catches anything else
            # written in C meanwhile, before the real output comes back.
            descriptors.flush()
            descriptors.dup2(saved, _STANDARD_OUTPUT)
    finally:
        descriptors.close(saved)


@contextlib.contextmanager
def standard_output_to_null() -> Iterator[None]:
    """Sends file descriptor 1 to the null device while the block runs."""
    with _standard_output_into(_Descriptors.open_null):
        yield


class Captured:
    """What was written to file descriptor 1 during a capture; ``data`` is
    filled in when the capture ends."""

    def __init__(self) -> None:
        self.data = b""


@contextlib.contextmanager
def standard_output_captured() -> Iterator[Captured]:
    """Takes what is written to file descriptor 1 while the block runs into
    a file of its own, for the caller to look at and pass on.

    A file and not a pipe: nothing reads while the library writes, and a
    listing larger than a pipe's buffer would block the call for good.
    """
    captured = Captured()
    descriptor, path = tempfile.mkstemp(prefix="zarnexlib-listing-")
    os.close(descriptor)
    try:
        # The C runtime that writes opens the file itself: on Windows its
        # descriptors are not Python's.
        with _standard_output_into(lambda descriptors: descriptors.open_for_writing(path)):
            yield captured
        with open(path, "rb") as written:
            captured.data = written.read()
    finally:
        with contextlib.suppress(OSError):
            os.unlink(path)


def write_standard_output(data: bytes) -> None:
    """Writes ``data`` to file descriptor 1, where the library itself writes,
    after what Python holds for it."""
    flush_python_output()
    view = memoryview(data)
    while view:
        written = os.write(_STANDARD_OUTPUT, view)
        view = view[written:]
