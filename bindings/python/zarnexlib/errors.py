"""The one exception of the package for the library's failure results."""

from __future__ import annotations

from typing import Dict, Tuple

# What each failure result means, as zarnexlib.h and zarnexconv.h say.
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
    ("ZARN_GetDeviceData", -1): "the controller's version is not a known one",
    ("ZARN_GetDeviceData", -2): "the program listing carries no instrument identifier",
    ("ZARN_GetDeviceData", -3): "the identifier is not an instrument's, or the listing does not read",
    ("ZARN_GetDeviceData", -4): "no storage for the table or the identifier",
    ("ZARN_WavelengthToPosition", -3): "wavelength outside 200 to 1000",
    ("ZARN_WavelengthToPosition", -4): "no table or no storage for the result",
    ("ZARN_PositionToWavelength", -4): "no table or no storage for the result",
}


def meaning(call: str, code: int) -> str:
    """What ``code`` means as a result of ``call``."""
    return MEANINGS.get((call, code), "an unknown result")


class ZarnexError(Exception):
    """A library call answered a failure (negative) result.

    ``call`` is the export's name, ``code`` its result and ``meaning`` what
    the result means; the message holds all three, for instance
    ``ZARN_SetWavelength answered -3: wavelength outside 200 to 1000``.
    """

    def __init__(self, call: str, code: int) -> None:
        self.call = call
        self.code = code
        self.meaning = meaning(call, code)
        super().__init__(f"{call} answered {code}: {self.meaning}")

    def __reduce__(self):  # keeps the exception picklable with its two arguments
        return (type(self), (self.call, self.code))


def check(call: str, result: int) -> int:
    """``result``, or a ZarnexError when it is negative."""
    if result < 0:
        raise ZarnexError(call, result)
    return result
