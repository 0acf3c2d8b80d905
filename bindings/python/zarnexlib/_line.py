"""The line under a port, as the ``zarnex`` tool watches it (client/
line_watch.h and client/port_terminal.h): whether it is still there,
letting go of it under a library call that does not end, and the two
terminal mistakes caught before an open.

On POSIX systems the library's handle is the port's file descriptor. On
Windows it is the port's HANDLE (sign-extended back from 32 bits): the line
is gone when ClearCommError fails on it, a port cannot be let go under a
running call, and no COM port is a terminal.
"""

from __future__ import annotations

import os
import stat
import sys
from typing import List, Optional

_POSIX = sys.platform != "win32"

if _POSIX:
    import fcntl
    import select
    import termios


def line_gone(handle: int) -> bool:
    """Whether the port has lost its line (an adapter unplugged, a
    pseudo-terminal or forwarded line closed at its other end). Nothing is
    read or written."""
    if handle < 0 and _POSIX:
        return False
    if _POSIX:
        watch = select.poll()
        watch.register(handle, 0)
        return any(events & (select.POLLHUP | select.POLLERR | select.POLLNVAL) for _, events in watch.poll(0))
    import ctypes
    from ctypes import wintypes

    errors = wintypes.DWORD(0)
    status = (ctypes.c_byte * 16)()  # COMSTAT: a DWORD of flags and two counts
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)  # type: ignore[attr-defined]
    kernel32.ClearCommError.argtypes = [wintypes.HANDLE, ctypes.POINTER(wintypes.DWORD), ctypes.c_void_p]
    kernel32.ClearCommError.restype = wintypes.BOOL
    return not kernel32.ClearCommError(wintypes.HANDLE(handle), ctypes.byref(errors), status)


def let_go(handle: int) -> bool:
    """Lets go of the line under a library call that runs on another thread,
    so that the call's next query cannot be sent and it returns: the
    descriptor is replaced, under the same number, by one on which every
    write and every input-count query fails. The number stays taken until
    the port is closed, so nothing the process opens meanwhile receives the
    library's commands. The terminal's exclusive use ends first, as the
    library's close ends it. False where that cannot be done (Windows)."""
    if not _POSIX:
        return False
    try:
        fcntl.ioctl(handle, termios.TIOCNXCL)
    except OSError:
        pass
    dead = os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)
    try:
        os.dup2(dead, handle)
    finally:
        os.close(dead)
    return True


def _same_terminal(a: os.stat_result, b: os.stat_result) -> bool:
    return stat.S_ISCHR(a.st_mode) and stat.S_ISCHR(b.st_mode) and a.st_rdev == b.st_rdev


def is_own_terminal(path: bytes) -> bool:
    """Whether ``path`` is the terminal this process runs in: the device of
    its standard input, output or error, or /dev/tty. Nothing is opened."""
    if not _POSIX:
        return False
    try:
        port = os.stat(path)
    except OSError:
        return False
    if not stat.S_ISCHR(port.st_mode):
        return False
    own: List[os.stat_result] = []
    try:
        own.append(os.stat("/dev/tty"))
    except OSError:
        pass
    for fd in (0, 1, 2):
        try:
            if os.isatty(fd):
                own.append(os.fstat(fd))
        except OSError:
            pass
    return any(_same_terminal(port, each) for each in own)


def _serial_line(device: os.stat_result) -> bool:
    """A device that a serial driver serves (ttyS, ttyUSB, ttyACM) has a
    device of its own in sysfs; pseudo-terminals and consoles have none."""
    return os.path.exists(f"/sys/dev/char/{os.major(device.st_rdev)}:{os.minor(device.st_rdev)}/device")


class KeptSettings:
    """The line settings of a terminal that is no serial line, taken before
    the library's open changes them and given back before the port is
    closed. A serial line keeps the library's settings, as a Windows COM port
    does."""

    def __init__(self, path: bytes) -> None:
        self._settings: Optional[list] = None
        if not _POSIX:
            return
        try:
            device = os.stat(path)
        except OSError:
            return
        if not stat.S_ISCHR(device.st_mode) or _serial_line(device):
            return
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError:
            return
        try:
            if os.isatty(fd):
                self._settings = termios.tcgetattr(fd)
        except termios.error:
            pass
        finally:
            os.close(fd)

    def give_back(self, handle: int) -> None:
        """Puts them back on the open port, before it is closed."""
        if self._settings is None:
            return
        try:
            termios.tcsetattr(handle, termios.TCSANOW, self._settings)
        except (termios.error, OSError):
            pass
