"""The package's exception for the library's failure results, and the Python
kinds it also takes.

Every failure is a :class:`ZarnexError`, with the export's name, its result
and what the result means. A failure of the port or the line is in addition
an ``OSError``, as the failures of Python's own files and of serial packages
are, and a value that the instrument cannot take is in addition a
``ValueError``, so that code written against either convention catches them.
:func:`error` picks the kind.
"""

from __future__ import annotations

from typing import Dict, FrozenSet, Optional, Tuple, Type

#: The tool's words for a homing run that was never seen active. A line that
#: answers nothing answers "not active" as well, so such a run proves nothing.
HOMING_NEVER_SEEN = ("the controller never reported a homing run (no answer, a controller on another node, or a "
                     "run shorter than one status query); the position is not known to be the home position")

# What each failure result means, as zarnexlib.h and zarnexconv.h say. The
# homing entry is the package's own: the library has no failure result for
# it, and the code 0 is the "not active" that the package refuses to take as
# the end of a run it never saw.
MEANINGS: Dict[Tuple[str, int], str] = {
    ("ZARN_OpenConnection", -1): "the port cannot be opened (no such port, in use, or not a serial device)",
    ("ZARN_OpenConnection", -2): "reading the port's line settings failed",
    ("ZARN_OpenConnection", -3): "writing the port's line settings failed",
    ("ZARN_OpenConnection", -4): "reading the port's time-outs failed",
    ("ZARN_OpenConnection", -5): "writing the port's time-outs failed",
    ("ZARN_CloseConnection", -1): "the system refused to close the port",
    ("ZARN_SetWavelength", -1): "invalid port handle",
    ("ZARN_SetWavelength", -2): "node above 255",
    ("ZARN_SetWavelength", -3): "wavelength outside 200 to 1000",
    ("ZARN_SetWavelength", -4): "no calibration table",
    ("ZARN_SetWavelength", -5): "the final move could not be sent to the controller",
    ("ZARN_SetPosition", -1): "the move could not be sent to the controller",
    ("ZARN_RunReferenceSequence", -1): "the homing command could not be sent to the controller",
    ("ZARN_HomingRunActive", 0): HOMING_NEVER_SEEN,
    ("ZARN_GetDeviceData", -1): "the controller's version is not a known one",
    ("ZARN_GetDeviceData", -2): "the program listing carries no instrument identifier",
    ("ZARN_GetDeviceData", -3): "the identifier is not an instrument's, or the listing does not read",
    ("ZARN_GetDeviceData", -4): "no storage for the table or the identifier",
    ("ZARN_WavelengthToPosition", -3): "wavelength outside 200 to 1000",
    ("ZARN_WavelengthToPosition", -4): "no table or no storage for the result",
    ("ZARN_PositionToWavelength", -4): "no table or no storage for the result",
}

# The results that tell of the port or the line: the port did not open or
# close, or a command could not be written to it.
_PORT_OR_LINE: FrozenSet[Tuple[str, int]] = frozenset({
    *(("ZARN_OpenConnection", code) for code in range(-5, 0)),
    ("ZARN_CloseConnection", -1),
    ("ZARN_SetPosition", -1),
    ("ZARN_RunReferenceSequence", -1),
    ("ZARN_SetWavelength", -1),
    ("ZARN_SetWavelength", -5),
})

# The results that refuse a value the caller gave: a wavelength outside the
# table's range or not a number, a node that the wavelength moves cannot
# address.
_REFUSED_VALUE: FrozenSet[Tuple[str, int]] = frozenset({
    ("ZARN_SetWavelength", -2),
    ("ZARN_SetWavelength", -3),
    ("ZARN_WavelengthToPosition", -3),
})


_UNKNOWN = "an unknown result"


def meaning(call: str, code: int) -> str:
    """What ``code`` means as a result of ``call``."""
    return MEANINGS.get((call, code), _UNKNOWN)


class ZarnexError(Exception):
    """A library call answered a failure result.

    ``call`` is the export's name, ``code`` its result and ``meaning`` what
    the result means; the message holds all three, for instance
    ``ZARN_SetWavelength answered -3: wavelength outside 200 to 1000``.
    ``meaning`` defaults to the one that the result has in general; a failed
    open gives the reason the port did not open instead.

    Failures of the port or the line are also ``OSError``, and refused values
    also ``ValueError``: :func:`error` makes each of the right kind.
    """

    def __init__(self, call: str, code: int, meaning: Optional[str] = None) -> None:
        self.call = call
        self.code = code
        self.meaning = MEANINGS.get((call, code), _UNKNOWN) if meaning is None else meaning
        # One argument only: OSError takes two as errno and strerror, which
        # would then show in str() as "[Errno ZARN_...] -1".
        super().__init__(f"{call} answered {code}: {self.meaning}")

    def __reduce__(self):  # picklable with its own arguments, whatever its bases keep
        return (type(self), (self.call, self.code, self.meaning))


class ZarnexOSError(ZarnexError, OSError):
    """A ZarnexError that tells of the port or the line: the port did not
    open or close, or a command could not be written to it. Its ``errno`` is
    None: the library answers no system error number."""


class ZarnexValueError(ZarnexError, ValueError):
    """A ZarnexError that refuses a value the caller gave: a wavelength
    outside the table's range or not a number, a node above 255 for a
    wavelength move."""


def error(call: str, code: int, meaning: Optional[str] = None) -> ZarnexError:
    """The exception for ``code`` answered by ``call``: a ZarnexOSError, a
    ZarnexValueError or a plain ZarnexError, as the result tells."""
    kind: Type[ZarnexError] = ZarnexError
    if (call, code) in _PORT_OR_LINE:
        kind = ZarnexOSError
    elif (call, code) in _REFUSED_VALUE:
        kind = ZarnexValueError
    return kind(call, code, meaning)


#: The tool's words for why a position read back differs from its target
#: once the motion was reported ended.
MISMATCH_CAUSES = ("replies late or missing, noise on the line, a controller on another node, or a motor that "
                   "stopped short")


class ReadBackError(OSError):
    """A move was reported ended, but the position read back is not its
    target: the line or the controller failed, so this is an ``OSError``.
    ``what`` names the move; ``position`` and ``target`` are the two
    positions."""

    def __init__(self, what: str, position: int, target: int) -> None:
        self.what = what
        self.position = position
        self.target = target
        super().__init__(f"{what}: the position read back is {position}, not the target {target}; "
                         f"likely causes: {MISMATCH_CAUSES}")

    def __reduce__(self):  # picklable with its own arguments
        return (type(self), (self.what, self.position, self.target))


def check(call: str, result: int) -> int:
    """``result``, or the exception for it when it is negative."""
    if result < 0:
        raise error(call, result)
    return result
