"""Whether a calibration table can be used, checked as the ``zarnex`` tool
and the Tango server check it, in their words: before anything converts or
moves through it. A table with a fault raises :class:`TableError`; with
``force_table=True`` it is used all the same, with a warning."""

from __future__ import annotations

import warnings
from typing import Sequence

from ._constants import LARGEST_STEP_DOWN, LARGEST_STEP_UP, LOWEST_WAVELENGTH, WAVELENGTH_STEP
from ._texts import TEXTS, fill
from .errors import TableError

#: The package's way out of a refusal, where the tool has --force-table.
FORCE_TABLE = "force_table=True"
#: Where the tables come from, as a refusal names them.
FROM_CONTROLLER = TEXTS["table_from_controller"]
FROM_ARGUMENT = "the table argument"


def _wavelength_text(wavelength: float) -> str:
    """As the tool writes a wavelength: the shortest text that reads back as
    the same number, with at least one decimal."""
    text = repr(float(wavelength))
    return text if any(c in text for c in ".en") else text + ".0"


def _entry(k: int) -> str:
    return fill("table_entry", k=k, wavelength=_wavelength_text(LOWEST_WAVELENGTH + WAVELENGTH_STEP * k))


def table_fault(table: Sequence[int]) -> str:
    """The first fault of ``table`` as the conversions see it, or "": the
    magnitudes must increase strictly (the read-back searches them in order),
    and neighbouring entries may differ by at most what the interpolation's
    signed 16-bit increments hold."""
    for k in range(1, len(table)):
        previous, entry = table[k - 1], table[k]
        step = entry - previous
        if step > LARGEST_STEP_UP or -step > LARGEST_STEP_DOWN:
            return fill("table_step_fault", entry=_entry(k), value=entry, step=abs(step),
                        direction=TEXTS["table_step_above" if step > 0 else "table_step_below"],
                        previous=_entry(k - 1), previous_value=previous, up=LARGEST_STEP_UP, down=LARGEST_STEP_DOWN)
        if abs(entry) <= abs(previous):
            return fill("table_magnitude_fault", entry=_entry(k), value=entry, previous=_entry(k - 1),
                        previous_value=previous)
    return ""


def refuse(source: str, fault: str, hint: str) -> TableError:
    return TableError(fill("table_refused", source=source, fault=fault, hint=hint), source, fault)


def check_table(table: Sequence[int], source: str, force_table: bool, hint: str, stacklevel: int = 3) -> None:
    """Raises TableError for a table with a fault, or, with ``force_table``,
    warns about it. ``hint`` is what the caller may do about it; the warning
    names the line ``stacklevel`` frames up from here, the program's own."""
    fault = table_fault(table)
    if not fault:
        return
    if not force_table:
        raise refuse(source, fault, hint)
    warnings.warn(fill("table_forced", source=source, fault=fault, way_out=FORCE_TABLE), UserWarning,
                  stacklevel=stacklevel)


def check_given(table: Sequence[int], force_table: bool, stacklevel: int = 4) -> None:
    """The check of a table that the caller gave."""
    check_table(table, FROM_ARGUMENT, force_table, fill("table_way_out", way_out=FORCE_TABLE), stacklevel)
