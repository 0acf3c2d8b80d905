"""Zarnexlib for Python: the wavelength-scanning instrument through the
Zarnexlib driver library, on ctypes.

>>> from zarnexlib import Instrument
>>> with Instrument("/dev/ttyUSB0") as mono:          # doctest: +SKIP
...     identifier, table = mono.device_data()
...     mono.home()
...     mono.set_wavelength(532.0)
...     print(mono.wavelength())

Failure results raise :class:`ZarnexError`: those of the port or the line
are also ``OSError``, refused values also ``ValueError``. A line that is gone
raises ``LineGoneError`` and a controller that answers nothing
``NoAnswerError`` (both ``OSError``), where the library would answer "0",
"not reached" or "not active". Waits that last too long raise
``TimeoutError`` (and close the port), and a move whose position read back is
not its target ``ReadBackError`` (an ``OSError``). A calibration table that the
conversions cannot search raises ``TableError`` (a ``ValueError``) before it
is used, unless ``force_table=True``. :func:`wavelength_to_position` and
:func:`position_to_wavelength` convert with no port, exactly as the
instrument does.

The libraries (``libzarnexlib.so.1`` and ``libzarnexconv.so.1``; on Windows
``Zarnexlib.dll`` and ``ZarnexConv.dll``) are looked for in this order:

1. the path given as ``library=`` (a library file, or a folder that holds it);
2. the ``ZARNEXLIB`` environment variable (a file or a folder; the conversion
   library is looked for in the same folder);
3. a copy in this package's own folder;
4. the system's loader (``LD_LIBRARY_PATH``, the installed library; on Windows
   the DLL search path).

A path given in 1 or 2 that does not load is an error. On Windows a folder
given in 1 or 2 may be the unpacked zarnexlib-VERSION-windows package: its
``x64`` DLLs are taken in a 64-bit Python, its ``x86`` ones in a 32-bit one.
:func:`load_driver` and :func:`load_conversion` load them on their own.
"""

from ._constants import HIGHEST_WAVELENGTH, LOWEST_WAVELENGTH, TABLE_ENTRIES
from ._library import load_conversion, load_driver
from .conversion import position_to_wavelength, wavelength_to_position
from .errors import (LineGoneError, NoAnswerError, ReadBackError, TableError, ZarnexError, ZarnexOSError,
                     ZarnexValueError)
from .instrument import Instrument

__version__ = "1.0.0"

__all__ = [
    "Instrument",
    "ZarnexError",
    "ZarnexOSError",
    "ZarnexValueError",
    "ReadBackError",
    "LineGoneError",
    "NoAnswerError",
    "TableError",
    "wavelength_to_position",
    "position_to_wavelength",
    "load_driver",
    "load_conversion",
    "TABLE_ENTRIES",
    "LOWEST_WAVELENGTH",
    "HIGHEST_WAVELENGTH",
]
