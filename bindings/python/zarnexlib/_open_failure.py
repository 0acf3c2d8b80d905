"""Why a port did not open, in the words of the ``zarnex`` tool.

ZARN_OpenConnection answers -1 for every reason alike. After it has, the
system is asked once more, the way the library opens the port and with the
tool's own checks, so that the user learns what to mend: "no such device",
"permission denied: ...", "in use by another program", "not a serial
device", or the system's own text. Nothing is written to the device and its
settings stay untouched. The check is POSIX's; on Windows there is none and
the general meaning stands.
"""

from __future__ import annotations

import errno
import os
import stat
import sys

from ._texts import TEXTS, fill

_POSIX = sys.platform != "win32"

if _POSIX:
    import fcntl
    import grp
    import pwd

_DEVICE_DIR = b"/dev/"


def device_path(name: bytes) -> bytes:
    """The path the library opens for the port ``name``: a name with a slash
    is a path, any other is a device under /dev/ (as Windows looks COM3 up
    in its device namespace)."""
    return name if b"/" in name else _DEVICE_DIR + name


def _permission_denied(path: bytes) -> str:
    """Joining the device's group is advice only where it helps and is safe:
    the group may read and write the device, and is not root's."""
    try:
        info = os.stat(path)
    except OSError:
        return TEXTS["permission_denied"]
    try:
        group = grp.getgrgid(info.st_gid).gr_name
    except KeyError:  # a group with no name in the group database
        group = str(info.st_gid)
    mode = info.st_mode
    if mode & stat.S_IRGRP and mode & stat.S_IWGRP and info.st_gid != 0:
        return fill("permission_denied_group", group=group)
    mode_text = f"{stat.S_IMODE(mode):04o}"
    if info.st_uid == 0 and not (mode & stat.S_IROTH and mode & stat.S_IWOTH):
        return fill("permission_denied_root", mode=mode_text)
    try:
        owner = pwd.getpwuid(info.st_uid).pw_name
    except KeyError:
        owner = str(info.st_uid)
    return fill("permission_denied_owner", owner=owner, group=group, mode=mode_text)


def reason(path: bytes) -> str:
    """Why ``path`` cannot be opened as a serial port, or "" when it opens
    now (it was freed in the meantime) or the platform has no check."""
    if not _POSIX:
        return ""
    try:
        # As the library opens it: without becoming the controlling terminal
        # and without waiting for a modem line.
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as failure:
        number = failure.errno
        if number in (errno.ENOENT, errno.ENXIO, errno.ENODEV):
            return TEXTS["no_such_device"]
        if number in (errno.EACCES, errno.EPERM):
            return _permission_denied(path)
        if number == errno.EBUSY:
            # A terminal held for exclusive use (TIOCEXCL) refuses with EBUSY.
            return TEXTS["in_use"]
        if number == errno.EISDIR:
            return TEXTS["not_serial"]
        return os.strerror(number) if number is not None else str(failure)
    try:
        if not os.isatty(fd):
            return TEXTS["not_serial"]
        try:
            # The lock the library takes on every port it opens; taken and
            # given back at once with the descriptor.
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as failure:
            if failure.errno == errno.EWOULDBLOCK:
                return TEXTS["in_use"]
            return os.strerror(failure.errno) if failure.errno is not None else str(failure)
        return ""
    finally:
        os.close(fd)
