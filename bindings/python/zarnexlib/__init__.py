"""Zarnexlib for Python: the wavelength-scanning instrument through the
Zarnexlib driver library, on ctypes.

>>> from zarnexlib import Instrument
>>> with Instrument("/dev/ttyUSB0") as mono:          # doctest: +SKIP
...     identifier, table = mono.device_data()
...     mono.home()
...     mono.set_wavelength(532.0)
...     print(mono.wavelength())

Failure results raise :class:`ZarnexError`: those of the port or the line
are also ``OSError``, refused values also ``ValueError``. Waits that last too
long raise ``TimeoutError``, and a move whose position read back is not its
target ``ReadBackError`` (an ``OSError``). A calibration table that the
conversions cannot search raises ``TableError`` (a ``ValueError``) before it
is used, unless ``force_table=True``. :func:`wavelength_to_position` and
:func:`position_to_wavelength` convert with no port, exactly as the
instrument does. The libraries are found as :mod:`zarnexlib._library` says:
the path given, ``$ZARNEXLIB``, next to the package, the system's loader.
"""

from ._constants import HIGHEST_WAVELENGTH, LOWEST_WAVELENGTH, TABLE_ENTRIES
from ._library import load_conversion, load_driver
from .conversion import position_to_wavelength, wavelength_to_position
from .errors import ReadBackError, TableError, ZarnexError, ZarnexOSError, ZarnexValueError
from .instrument import Instrument

__version__ = "1.0.0"

__all__ = [
    "Instrument",
    "ZarnexError",
    "ZarnexOSError",
    "ZarnexValueError",
    "ReadBackError",
    "TableError",
    "wavelength_to_position",
    "position_to_wavelength",
    "load_driver",
    "load_conversion",
    "TABLE_ENTRIES",
    "LOWEST_WAVELENGTH",
    "HIGHEST_WAVELENGTH",
]
