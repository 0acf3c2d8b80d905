"""The instrument on its serial port, through Zarnexlib's ten exports."""

from __future__ import annotations

import ctypes
import os
import sys
import time
import warnings
import weakref
from pathlib import Path
from types import TracebackType
from typing import Callable, Iterable, Optional, Tuple, Type

from . import _open_failure, _table_check, _values
from ._constants import AFTER_MOVE_S, DEFAULT_TIMEOUT_S, POLL_INTERVAL_S
from ._library import PathArg, Table, load_conversion, load_driver
from ._stdout import standard_output_captured, standard_output_to_null, write_standard_output
from ._texts import TEXTS, fill
from ._values import PortName
from .errors import MEANINGS, ReadBackError, ZarnexError, check, error

_POSIX = sys.platform != "win32"


def _close_unclosed(library: ctypes.CDLL, handle: int, description: str) -> None:
    """Closes the port of an Instrument that was dropped open. It holds the
    library and the handle only: a reference to the instrument would keep it
    alive, and the port locked, until the process ends."""
    # Closed first: under -W error the warning raises, and the port must be
    # given back all the same. Nobody is left to tell of a refusal.
    library.ZARN_CloseConnection(handle)
    # Three levels up, past the finalizer's own frame, is the line of the
    # program that dropped the instrument, as a file's warning shows it.
    warnings.warn(f"unclosed Instrument {description}", ResourceWarning, stacklevel=3)


def _open_failure_meaning(name: bytes) -> Optional[str]:
    """The meaning of a -1 from ZARN_OpenConnection of ``name``, as the
    ``zarnex`` tool gives it: the device path and the one reason it did not
    open. None where the platform has no such check."""
    if not _POSIX:
        return None
    path = _open_failure.device_path(name)
    reason = _open_failure.reason(path) or MEANINGS[("ZARN_OpenConnection", -1)]
    return fill("cannot_open", path=os.fsdecode(path), reason=reason)


def _seconds_text(seconds: float) -> str:
    """Seconds as the tool writes them: "600", "0.5"."""
    text = repr(float(seconds))
    return text[:-2] if text.endswith(".0") else text


class Instrument:
    """An open connection to the instrument's motion controller.

    ``port`` is the serial port's name as ``ZARN_OpenConnection`` takes it
    (``"/dev/ttyUSB0"`` or ``"ttyUSB0"``; ``"COM3"`` on Windows), as text,
    bytes or a path; ``node`` the controller's node number. ``library`` is the
    path of Zarnexlib (the file or its folder) when it is not found otherwise.

    Use it as a context manager, or call :meth:`close`::

        with Instrument("/dev/ttyUSB0") as mono:
            mono.device_data()
            mono.set_wavelength(532.0)

    Make one call into the instrument at a time: the library keeps nothing
    between calls, and two calls at once would interleave on the line.
    Failure results raise :class:`ZarnexError`; those of the port or the line
    are also ``OSError``, refused values also ``ValueError``.

    An instrument dropped without :meth:`close` is closed when it is
    garbage-collected, with a ``ResourceWarning`` as Python's own files give:
    until then the port stays locked for every other program.

    Opening raises ZarnexError (an OSError) when the port does not open, with
    the port and the one reason in its message (``ZARN_OpenConnection
    answered -1: cannot open /dev/ttyUSB0: in use by another program``), and
    ValueError for a node outside 0 to 65535. Every ZarnexError carries
    ``call``, ``code`` and ``meaning``: the export, its result and what that
    means, in the words of the ``zarnex`` tool. Wavelengths are in nm,
    positions in the controller's own units.
    """

    def __init__(self, port: PortName, node: int = 1, *, library: Optional[PathArg] = None) -> None:
        self._library = load_driver(library)
        # The conversion library, for the targets that read-backs are checked
        # against, lies beside the driver library that was asked for.
        self._conversion_path: Optional[PathArg] = None
        if library is not None:
            given = Path(os.fspath(library))
            self._conversion_path = given if given.is_dir() else given.parent
        self._node = _values.node(node)
        self._port = port
        self._handle: Optional[int] = None
        self._table: Optional[Table] = None
        self._identifier: Optional[int] = None
        name = _values.port_name(port)
        handle = self._library.ZARN_OpenConnection(name)
        if handle == -1:
            raise error("ZARN_OpenConnection", handle, _open_failure_meaning(name))
        self._handle = check("ZARN_OpenConnection", handle)
        self._finalizer = weakref.finalize(self, _close_unclosed, self._library, self._handle,
                                           f"on {port!r}, node {self._node}")

    # -- connection ----------------------------------------------------------

    def __enter__(self) -> "Instrument":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return f"Instrument({self._port!r}, node={self._node}) [{state}]"

    @property
    def node(self) -> int:
        """The controller's node number."""
        return self._node

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has been called."""
        return self._handle is None

    def close(self) -> None:
        """Closes the port. A second call does nothing. Raises ZarnexError
        (an OSError) when the system refuses; the instrument counts as closed
        all the same."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._finalizer.detach()
            check("ZARN_CloseConnection", self._library.ZARN_CloseConnection(handle))

    def _open_handle(self) -> int:
        if self._handle is None:
            raise ValueError("the instrument is closed")
        return self._handle

    # -- device data and wavelengths -----------------------------------------

    def device_data(self, echo: bool = False, force_table: bool = False) -> Tuple[int, Tuple[int, ...]]:
        """Reads the device identifier and the calibration table from the
        controller: ``(identifier, table)``, the table a tuple of 81 ints.

        The instrument keeps the table for :meth:`set_wavelength` and
        :meth:`wavelength`. The library echoes the controller's program
        listing to standard output; with ``echo=False`` that echo is kept out
        of the program's output (file descriptor 1 goes to the null device for
        the call). With ``echo=True`` it reaches file descriptor 1 as the
        library writes it, and ends with a line end: the controller ends its
        listing with a carriage return, and whatever is printed next would
        otherwise join its last line. Raises ZarnexError when the instrument
        is not recognised (-1 to -3; the library also shows its "Warning"
        message).

        The table is checked as the ``zarnex`` tool checks it. One that fails
        is read a second time: noise on the line spoils a listing as it
        arrives, and then it reads differently each time. TableError when it
        fails; ``force_table=True`` uses it anyway, with a warning, only when
        it read the same both times.
        """
        identifier, table = self._read_device_data(echo)
        fault = _table_check.table_fault(table)
        if fault:
            again_identifier, again = self._read_device_data(echo)
            if (again_identifier, tuple(again)) != (identifier, tuple(table)):
                raise _table_check.refuse(_table_check.FROM_CONTROLLER, fault, TEXTS["table_read_otherwise"])
            # Read the same twice: the controller holds it as it is.
            _table_check.check_table(table, _table_check.FROM_CONTROLLER, force_table,
                                     fill("table_read_the_same", way_out=_table_check.FORCE_TABLE))
        self._table = table
        self._identifier = identifier
        return identifier, tuple(table)

    def _read_device_data(self, echo: bool) -> Tuple[int, Table]:
        """One ZARN_GetDeviceData: the identifier and the table, or
        ZarnexError."""
        handle = self._open_handle()
        table = Table()
        identifier = ctypes.c_int32(0)
        if echo:
            # Taken and passed on, so that its end can be seen: file
            # descriptor 1 may be a pipe, whose last byte nobody can read back.
            with standard_output_captured() as listing:
                result = self._library.ZARN_GetDeviceData(handle, self._node, table, ctypes.byref(identifier))
            echoed = listing.data
            if echoed and not echoed.endswith(b"\n"):
                echoed += b"\n"
            write_standard_output(echoed)
        else:
            with standard_output_to_null():
                result = self._library.ZARN_GetDeviceData(handle, self._node, table, ctypes.byref(identifier))
        check("ZARN_GetDeviceData", result)
        return identifier.value, table

    @property
    def table(self) -> Optional[Tuple[int, ...]]:
        """The table that :meth:`device_data` read last, or None."""
        return None if self._table is None else tuple(self._table)

    @property
    def identifier(self) -> Optional[int]:
        """The identifier that :meth:`device_data` read last, or None."""
        return self._identifier

    def _table_for(self, table: Optional[Iterable[int]], force_table: bool) -> Table:
        if table is not None:
            values = _values.table(table)
            _table_check.check_given(values, force_table, stacklevel=5)
            return values
        if self._table is None:
            raise ValueError("no calibration table: call device_data() first or pass one")
        return self._table

    def set_wavelength(self, wavelength: float, table: Optional[Iterable[int]] = None,
                       timeout: float = DEFAULT_TIMEOUT_S, force_table: bool = False) -> None:
        """Moves to ``wavelength`` in nm (200.0 to 1000.0) and returns once the
        controller reports it reached and the position read back is the
        move's target. ``table`` defaults to the one that :meth:`device_data`
        read; one given is checked first (TableError, unless
        ``force_table``).

        The library waits for as long as the motion takes, with no limit of
        its own; after 600 polls of one stage it shows its "Timeout" message
        before every further poll. It asks for the status only 20 ms after
        the final move, so a controller that answers that move later has
        its answer read as "reached" while the motor still runs. A position
        read back that is not the target is therefore read again once the
        controller reports it reached (within ``timeout`` seconds, else
        TimeoutError); ReadBackError (an OSError) when it still differs.
        A wavelength outside 200.0 to 1000.0, or a node above 255, raises a
        ZarnexError that is also a ValueError, before anything is sent.
        """
        values = self._table_for(table, force_table)
        checked = _values.wavelength(wavelength)
        result = self._library.ZARN_SetWavelength(self._open_handle(), self._node, checked, values)
        check("ZARN_SetWavelength", result)
        target = self._target(checked, values)
        position = self.position()
        if position != target:
            time.sleep(AFTER_MOVE_S)
            self._wait(self.position_reached, timeout, f"the move to {checked:g}")
            position = self.position()
        if position != target:
            raise ReadBackError(f"the move to {checked:g}", position, target)

    def _target(self, wavelength: float, table: Table) -> int:
        """The position that the library's wavelength move goes to, from the
        conversion library: the same arithmetic, to the bit."""
        position = ctypes.c_int32(0)
        result = load_conversion(self._conversion_path).ZARN_WavelengthToPosition(wavelength, table,
                                                                                 ctypes.byref(position))
        check("ZARN_WavelengthToPosition", result)
        return position.value

    def wavelength(self, table: Optional[Iterable[int]] = None, force_table: bool = False) -> float:
        """The wavelength in nm at the current motor position: rounded to one
        decimal, 190.0 below the table's range and 1010.0 above it. A
        ``table`` given is checked first (TableError, unless
        ``force_table``)."""
        return self._library.ZARN_GetWavelength(self._open_handle(), self._node, self._table_for(table, force_table))

    # -- raw motion and homing ----------------------------------------------

    def home(self, wait: bool = True, timeout: float = DEFAULT_TIMEOUT_S) -> None:
        """Starts the controller's homing run; with ``wait``, returns once it
        has ended, or raises TimeoutError after ``timeout`` seconds.

        The wait must see the run active before it takes "not active" for
        its end: a controller that answers nothing, or one on another node,
        reads as "not active" too. A run that was not active at the first
        status query raises ZarnexError (call "ZARN_HomingRunActive", code
        0), as the ``zarnex`` tool refuses it: the position is then not known
        to be the home position. Like :meth:`move_to`, it waits 80 ms after
        the start either way.
        """
        check("ZARN_RunReferenceSequence", self._library.ZARN_RunReferenceSequence(self._open_handle(), self._node))
        time.sleep(AFTER_MOVE_S)
        if not wait:
            return
        seen = False

        def ended() -> bool:
            nonlocal seen
            active = self.homing_active()
            if not active and not seen:
                raise error("ZARN_HomingRunActive", 0)
            seen = True
            return not active

        self._wait(ended, timeout, "the homing run")

    def move_to(self, position: int, wait: bool = False, timeout: float = DEFAULT_TIMEOUT_S) -> None:
        """Starts a motion to the raw ``position`` (signed 32-bit); with
        ``wait``, returns once the controller reports it reached and the
        position read back is the target, or raises TimeoutError after
        ``timeout`` seconds, ReadBackError (an OSError) when the position
        differs. It waits 80 ms after the move either way, for the
        controller's answer to the move to arrive, so that the next
        :meth:`position_reached` already tells the truth."""
        target = _values.int32(position, "position")
        check("ZARN_SetPosition", self._library.ZARN_SetPosition(self._open_handle(), self._node, target))
        time.sleep(AFTER_MOVE_S)
        if not wait:
            return
        self._wait(self.position_reached, timeout, f"the move to {target}")
        read = self.position()
        if read != target:
            raise ReadBackError(f"the move to {target}", read, target)

    def position(self) -> int:
        """The motor position that the controller reports (0 when it answers
        nothing)."""
        return self._library.ZARN_GetPosition(self._open_handle(), self._node)

    def position_reached(self) -> bool:
        """Whether the controller reports the position of the last move
        reached (False also when the question could not be sent)."""
        return self._library.ZARN_PositionReached(self._open_handle(), self._node) != 0

    def homing_active(self) -> bool:
        """Whether the homing run is active (False also when the question
        could not be sent)."""
        return self._library.ZARN_HomingRunActive(self._open_handle(), self._node) == 1

    @staticmethod
    def _wait(done: Callable[[], bool], timeout: float, what: str) -> None:
        """Polls ``done`` until it answers True, or raises TimeoutError once
        ``timeout`` seconds have passed, saying that the motor may still be
        moving.

        A poll that came back sooner than the library's poll interval sleeps
        the rest of it: a status query that cannot be sent returns at once,
        and a dead line would otherwise keep a core busy until the time-out.
        """
        deadline = time.monotonic() + timeout
        while True:
            started = time.monotonic()
            if done():
                return
            now = time.monotonic()
            if now >= deadline:
                raise TimeoutError(fill("wait_timed_out", what=what, seconds=_seconds_text(timeout)) + "; " +
                                   TEXTS["may_still_move"])
            rest = POLL_INTERVAL_S - (now - started)
            if rest > 0:
                time.sleep(rest)


__all__ = ["Instrument", "ZarnexError"]
