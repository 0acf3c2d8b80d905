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

from . import _texts

#: The tool's words for a homing run that was never seen active. A line that
#: answers nothing answers "not active" as well, so such a run proves nothing.
HOMING_NEVER_SEEN = _texts.TEXTS["homing_never_seen"]

# What each failure result means, in the words of the zarnex tool and the
# Tango server (_texts). The homing entry is the package's own: the library
# has no failure result for it, and the code 0 is the "not active" that the
# package refuses to take as the end of a run it never saw.
MEANINGS: Dict[Tuple[str, int], str] = {**_texts.MEANINGS, ("ZARN_HomingRunActive", 0): HOMING_NEVER_SEEN}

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


_UNKNOWN = _texts.TEXTS["unknown_result"]


def meaning(call: str, code: int) -> str:
    """What ``code`` means as a result of ``call``."""
    return MEANINGS.get((call, code), _UNKNOWN)


class ZarnexError(Exception):
    """A library call answered a failure result.

    ``call`` is the export's name, ``code`` its result and ``meaning`` what
    the result means; the message holds all three, for instance
    ``ZARN_SetWavelength answered -3: the wavelength is outside 200.0 to
    1000.0 or not a number``.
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
        super().__init__(_texts.fill("answered", call=call, result=code, meaning=self.meaning))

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
MISMATCH_CAUSES = _texts.TEXTS["mismatch_causes"]


class ReadBackError(OSError):
    """A move was reported ended, but the position read back is not its
    target: the line or the controller failed, so this is an ``OSError``.
    ``what`` names the move; ``position`` and ``target`` are the two
    positions."""

    def __init__(self, what: str, position: int, target: int) -> None:
        self.what = what
        self.position = position
        self.target = target
        super().__init__(_texts.fill("position_mismatch", what=what, read=position, target=target,
                                     causes=MISMATCH_CAUSES))

    def __reduce__(self):  # picklable with its own arguments
        return (type(self), (self.what, self.position, self.target))


class TableError(ValueError):
    """A calibration table that the conversions cannot search, refused in
    the ``zarnex`` tool's words before anything converts or moves through
    it: its magnitudes must increase strictly, and neighbouring entries may
    differ by at most 33098 upwards and 33100 downwards. ``source`` names
    where it came from, ``fault`` its first fault. ``force_table=True``
    uses such a table anyway, with a warning, unless it is a listing spoiled
    on the line."""

    def __init__(self, message: str, source: str, fault: str) -> None:
        self.source = source
        self.fault = fault
        super().__init__(message)

    def __reduce__(self):  # picklable with its own arguments
        return (type(self), (str(self), self.source, self.fault))


class LineGoneError(OSError):
    """The line to the port is gone (an adapter unplugged, a pseudo-terminal
    or forwarded line closed at its other end): what the library answered
    last is no answer. ``port`` names it as the instrument was given it."""

    def __init__(self, port: str) -> None:
        self.port = port
        super().__init__(_texts.fill("line_gone", port=port))

    def __reduce__(self):  # picklable with its own arguments
        return (type(self), (self.port,))


class NoAnswerError(OSError):
    """The controller on ``port`` at ``node`` answers nothing: a reading or a
    wait that would have taken its silence for "0", "not reached" or "not
    active"."""

    def __init__(self, port: str, node: int) -> None:
        self.port = port
        self.node = node
        super().__init__(_texts.fill("no_answer", port=port, node=node))

    def __reduce__(self):  # picklable with its own arguments
        return (type(self), (self.port, self.node))


def check(call: str, result: int) -> int:
    """``result``, or the exception for it when it is negative."""
    if result < 0:
        raise error(call, result)
    return result
