"""The instrument's conversions between wavelength and motor position, with
no port, through the conversion library: the same answers, to the bit, as a
wavelength move and read-back of the instrument with the same table. The
table is checked first, as before a move (TableError; ``force_table=True``
uses a table that fails, with a warning)."""

from __future__ import annotations

import ctypes
from typing import Iterable, Optional

from . import _table_check, _values
from ._library import PathArg, load_conversion
from .errors import check


def wavelength_to_position(wavelength: float, table: Iterable[int], *, library: Optional[PathArg] = None,
                           force_table: bool = False) -> int:
    """The motor position that the instrument moves to for ``wavelength``
    (200.0 to 1000.0) with ``table`` (81 integers).

    Raises ZarnexError (code -3; also a ValueError) for a wavelength outside
    200 to 1000 or not a number, TableError for a table that fails the check
    (unless ``force_table``). ``library`` is the conversion library's path,
    if not found otherwise.
    """
    functions = load_conversion(library)
    position = ctypes.c_int32(0)
    values = _values.table(table)
    _table_check.check_given(values, force_table)
    result = functions.ZARN_WavelengthToPosition(_values.wavelength(wavelength), values, ctypes.byref(position))
    check("ZARN_WavelengthToPosition", result)
    return position.value


def position_to_wavelength(position: int, table: Iterable[int], *, library: Optional[PathArg] = None,
                           force_table: bool = False) -> float:
    """The wavelength that the instrument reads back at ``position`` with
    ``table``: rounded to one decimal, 190.0 below the table's range and
    1010.0 above it. TableError for a table that fails the check (unless
    ``force_table``)."""
    functions = load_conversion(library)
    wavelength = ctypes.c_double(0.0)
    values = _values.table(table)
    _table_check.check_given(values, force_table)
    result = functions.ZARN_PositionToWavelength(_values.int32(position, "position"), values,
                                                 ctypes.byref(wavelength))
    check("ZARN_PositionToWavelength", result)
    return wavelength.value
