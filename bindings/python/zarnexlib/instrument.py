"""The instrument on its serial port, through Zarnexlib's ten exports."""

from __future__ import annotations

import ctypes
import os
import sys
import threading
import time
import warnings
import weakref
from pathlib import Path
from types import TracebackType
from typing import Callable, Iterable, Optional, Tuple, Type

from . import _hearing, _line, _open_failure, _table_check, _values
from ._constants import (AFTER_MOVE_S, DEFAULT_TIMEOUT_S, DEVICE_DATA_READS, HIGHEST_IDENTIFIER, LET_GO_S,
                         HIGHEST_WAVELENGTH, HIGHEST_WAVELENGTH_NODE, LONGEST_LIBRARY_MOVE_S, LOWEST_IDENTIFIER,
                         LOWEST_WAVELENGTH, POLL_INTERVAL_S)
from ._library import PathArg, Table, load_conversion, load_driver
from ._stdout import standard_output_captured, standard_output_to_null, write_standard_output
from ._texts import TEXTS, fill
from ._values import PortName
from .errors import LineGoneError, MEANINGS, NoAnswerError, ReadBackError, ZarnexError, check, error

_POSIX = sys.platform != "win32"


def _close_unclosed(library: ctypes.CDLL, handle: int, kept: _line.KeptSettings, description: str) -> None:
    """Closes the port of an Instrument that was dropped open. It holds the
    library and the handle only: a reference to the instrument would keep it
    alive, and the port locked, until the process ends."""
    # Closed first: under -W error the warning raises, and the port must be
    # given back all the same. Nobody is left to tell of a refusal.
    kept.give_back(handle)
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


def _spoiled(read: Tuple[int, int, Tuple[int, ...]]) -> bool:
    """A listing that arrived spoiled: the identifier read is an
    instrument's, but a data line does not read (-3); or a table that fails
    the check."""
    result, identifier, table = read
    return ((result == -3 and LOWEST_IDENTIFIER <= identifier <= HIGHEST_IDENTIFIER)
            or (result == 1 and bool(_table_check.table_fault(table))))


def _reads_spoiled(spoiled: int, reads: int) -> str:
    """"all 3 reads were spoiled", "2 of 3 reads were spoiled"."""
    if spoiled == reads:
        return fill("all_reads_spoiled", reads=reads)
    return fill("reads_spoiled", spoiled=spoiled, reads=reads)


def _moves(wavelength: float, node: int) -> bool:
    """Whether ZARN_SetWavelength takes the wavelength and the node, and so
    sends anything."""
    return LOWEST_WAVELENGTH <= wavelength <= HIGHEST_WAVELENGTH and node <= HIGHEST_WAVELENGTH_NODE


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

    A line that is gone (an adapter unplugged) raises LineGoneError, and a
    controller that answers nothing NoAnswerError, both ``OSError``: the
    exports answer such a line as "0", "not reached" and "not active", and
    the package looks at the line and at what it hears of the controller
    before it gives any reading, and at every poll of a wait. The terminal
    the program runs in is refused as the port (OSError) before it is opened,
    and a terminal that is no serial line gets its settings back when the
    port is closed.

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
        self._hearing = _hearing.Hearing()
        name = _values.port_name(port)
        # The port as the user gave it, in the package's messages.
        self._port_text = os.fsdecode(name)
        path = _open_failure.device_path(name)
        if _line.is_own_terminal(path):
            raise OSError(fill("cannot_open", path=os.fsdecode(path), reason=TEXTS["own_terminal"]))
        # Taken before the library's open changes them.
        self._kept = _line.KeptSettings(path)
        handle = self._library.ZARN_OpenConnection(name)
        if handle == -1:
            raise error("ZARN_OpenConnection", handle, _open_failure_meaning(name))
        self._handle = check("ZARN_OpenConnection", handle)
        self._finalizer = weakref.finalize(self, _close_unclosed, self._library, self._handle, self._kept,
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
            self._kept.give_back(handle)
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

        Noise on the line spoils a listing as it arrives, and then it reads
        differently each time. So the device data is read as the ``zarnex``
        tool reads it, three times at most: a listing that does not read
        although its identifier is an instrument's (-3), and a table that
        fails the tool's check, are read again; a good table after one that
        failed must read the same twice. The error after reads that did not
        agree says how many were spoiled. TableError when the table fails
        the check; ``force_table=True`` uses it anyway, with a warning, only
        when it read the same twice.
        """
        reads = []
        for n in range(DEVICE_DATA_READS):
            reads.append(self._read_device_data(echo))
            result, identifier, table = reads[-1]
            fault = _table_check.table_fault(table) if result == 1 else ""
            after_table = n > 0 and reads[n - 1][0] == 1
            good = result == 1 and not fault
            alone = (good and not after_table) or (n == 0 and result != 1 and not _spoiled(reads[-1]))
            agreed = n > 0 and result == 1 and reads[n - 1] == reads[-1]
            if alone or agreed:
                break
        else:
            spoiled = sum(1 for read in reads if read[0] != 1 or _table_check.table_fault(read[2]))
            if not (all(read[0] == reads[0][0] != 1 for read in reads) and not _spoiled(reads[0])):
                hint = _reads_spoiled(spoiled, len(reads)) + ": " + TEXTS["noise_spoils"]
                result, identifier, table = reads[-1]
                if result != 1:
                    raise error("ZARN_GetDeviceData", result, f"{MEANINGS[('ZARN_GetDeviceData', result)]} ({hint})")
                fault = _table_check.table_fault(table) or _table_check.table_fault(reads[0][2])
                raise _table_check.refuse(_table_check.FROM_CONTROLLER, fault, hint)
        check("ZARN_GetDeviceData", result)
        # A listing that came is the controller's answer.
        self._hearing.record(True)
        if fault:
            # Read the same twice: the controller holds it as it is.
            _table_check.check_table(table, _table_check.FROM_CONTROLLER, force_table,
                                     fill("table_read_the_same", way_out=_table_check.FORCE_TABLE))
        self._table = Table(*table)
        self._identifier = identifier
        return identifier, tuple(table)

    def _read_device_data(self, echo: bool) -> Tuple[int, int, Tuple[int, ...]]:
        """One ZARN_GetDeviceData: its result, the identifier and the
        table."""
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
        if _line.line_gone(handle):
            raise LineGoneError(self._port_text)
        return result, identifier.value, tuple(table)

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

        The library's move waits for as long as the controller does not
        report the position reached, and cannot be interrupted. So it runs
        on a thread of its own, and once ``timeout`` seconds have passed (150
        at most: after 600 polls of one stage the library would show its
        "Timeout" message, which waits for Enter on a terminal) the package
        lets go of the line under it, closes the port and raises
        TimeoutError, saying that the motor may still be moving. It ends
        within the time-out and one poll. (On Windows a port cannot be taken
        from under a running call: the TimeoutError comes on time, and the
        port is closed once the library's call ends.) A controller not heard
        from yet, or not lately, is asked first whether it answers
        (NoAnswerError).

        The library asks for the status only 20 ms after the final move, so
        a controller that answers that move later has its answer read as
        "reached" while the motor still runs. A position read back that is
        not the target is therefore read again once the controller reports
        it reached (within ``timeout`` seconds, else TimeoutError);
        ReadBackError (an OSError) when it still differs. A wavelength outside
        200.0 to 1000.0, or a node above 255, raises a ZarnexError that is
        also a ValueError, before anything is sent.
        """
        values = self._table_for(table, force_table)
        checked = _values.wavelength(wavelength)
        handle = self._open_handle()
        what = f"the move to {_table_check._wavelength_text(checked)}"
        # The library's move waits with no look at the line or the
        # controller: one not heard from yet, or not lately, is asked first
        # whether it answers at all (a move the library refuses sends
        # nothing).
        if (self._hearing.heard_count == 0 or self._hearing.probe_due()) and _moves(checked, self._node):
            self._check_reading(self._hearing.heard_count)
        started = time.monotonic()
        result = self._bounded(lambda: self._library.ZARN_SetWavelength(handle, self._node, checked, values), timeout,
                               what)
        # A refused argument sends nothing; a -5 on a line that is gone is
        # the line's.
        if result != -5:
            check("ZARN_SetWavelength", result)
        self._check_line()
        check("ZARN_SetWavelength", result)
        # Both stages were reported reached: the controller answers.
        self._hearing.record(True)
        target = self._target(checked, values)
        position = self._position()
        self._check_line()
        if position != target:
            time.sleep(AFTER_MOVE_S)
            self._watched_wait(self._reached, max(timeout - (time.monotonic() - started), 0.0), what)
            position = self._position()
            self._check_line()
        if position != target:
            raise ReadBackError(what, position, target)

    def _bounded(self, call: Callable[[], int], timeout: float, what: str) -> int:
        """``call()``, a library call that may not end on its own, on a thread
        of its own; TimeoutError after ``timeout`` seconds (at most
        LONGEST_LIBRARY_MOVE_S), with the line let go of and the port
        closed. No thread is left using a descriptor number that the process
        may reuse: the number stays taken until the call has ended."""
        handle = self._open_handle()
        bound = min(timeout, LONGEST_LIBRARY_MOVE_S)
        ended = threading.Event()
        lock = threading.Lock()
        outcome = {"result": 0, "close": False}

        def run() -> None:
            result = call()
            with lock:
                outcome["result"] = result
                ended.set()
                close_here = outcome["close"]
            if close_here:
                # Given up on while it ran: nobody else closes the port.
                self._library.ZARN_CloseConnection(handle)

        thread = threading.Thread(target=run, name=f"zarnexlib: {what}", daemon=True)
        thread.start()
        if ended.wait(bound):
            return int(outcome["result"])
        if _line.let_go(handle):
            ended.wait(LET_GO_S)
        with lock:
            returned = ended.is_set()
            outcome["close"] = not returned
        self._handle = None
        self._finalizer.detach()
        if returned:
            self._library.ZARN_CloseConnection(handle)
        name = "library_move_bound" if timeout > bound else "wait_timed_out"
        raise TimeoutError(fill(name, what=what, seconds=_seconds_text(bound)) + "; the port is closed, and " +
                           TEXTS["may_still_move"])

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
        ``force_table``). NoAnswerError when the controller answers nothing,
        LineGoneError when the line is gone."""
        values = self._table_for(table, force_table)
        handle = self._open_handle()
        before = self._hearing.heard_count
        read = self._hearing.timed(_hearing.POSITION,
                                   lambda: self._library.ZARN_GetWavelength(handle, self._node, values),
                                   lambda value: False)
        self._check_reading(before)
        return read

    # -- raw motion and homing ----------------------------------------------

    def home(self, wait: bool = True, timeout: float = DEFAULT_TIMEOUT_S) -> None:
        """Starts the controller's homing run; with ``wait``, returns once it
        has ended, or raises TimeoutError after ``timeout`` seconds (the port
        is closed then).

        The wait must see the run active before it takes "not active" for
        its end: a controller that answers nothing, or one on another node,
        reads as "not active" too, and so does a line that is gone. So the
        end must be heard from the controller (NoAnswerError when nothing is
        heard, LineGoneError for a line gone). A run that was not active at
        the first status query raises ZarnexError (call
        "ZARN_HomingRunActive", code 0), as the ``zarnex`` tool refuses it:
        the position is then not known to be the home position. Like
        :meth:`move_to`, it waits 80 ms after the start either way.
        """
        check("ZARN_RunReferenceSequence", self._library.ZARN_RunReferenceSequence(self._open_handle(), self._node))
        time.sleep(AFTER_MOVE_S)
        if not wait:
            return
        seen = False

        def ended() -> bool:
            nonlocal seen
            if self._homing_active():
                seen = True
                return False
            # Silence answers "not active" too: the answer counts only once
            # it is heard, or once the status says "reached", as at rest.
            if not self._hearing.last_heard:
                self._reached()
                if not self._hearing.last_heard:
                    return False
            if not seen:
                raise error("ZARN_HomingRunActive", 0)
            return True

        self._watched_wait(ended, timeout, "the homing run")
        self._check_line()

    def move_to(self, position: int, wait: bool = False, timeout: float = DEFAULT_TIMEOUT_S) -> None:
        """Starts a motion to the raw ``position`` (signed 32-bit); with
        ``wait``, returns once the controller reports it reached and the
        position read back is the target, or raises TimeoutError after
        ``timeout`` seconds (the port is closed then), ReadBackError (an
        OSError) when the position differs, NoAnswerError or LineGoneError
        when the controller or the line is silent or gone. It waits 80 ms
        after the move either way, for the controller's answer to the move
        to arrive, so that the next :meth:`position_reached` already tells
        the truth."""
        target = _values.int32(position, "position")
        check("ZARN_SetPosition", self._library.ZARN_SetPosition(self._open_handle(), self._node, target))
        time.sleep(AFTER_MOVE_S)
        if not wait:
            return
        self._watched_wait(self._reached, timeout, f"the move to {target}")
        read = self._position()
        self._check_line()
        if read != target:
            raise ReadBackError(f"the move to {target}", read, target)

    def position(self) -> int:
        """The motor position that the controller reports. NoAnswerError
        when it answers nothing (the library's 0), LineGoneError when the
        line is gone."""
        before = self._hearing.heard_count
        read = self._position()
        self._check_reading(before)
        return read

    def position_reached(self) -> bool:
        """Whether the controller reports the position of the last move
        reached. NoAnswerError when it answers nothing, LineGoneError when
        the line is gone (the library's "not reached" for both)."""
        before = self._hearing.heard_count
        reached = self._reached()
        self._check_reading(before)
        return reached

    def homing_active(self) -> bool:
        """Whether the homing run is active. NoAnswerError when the
        controller answers nothing, LineGoneError when the line is gone (the
        library's "not active" for both)."""
        before = self._hearing.heard_count
        active = self._homing_active()
        self._check_reading(before)
        return active

    # -- the queries, heard or not -------------------------------------------

    def _position(self) -> int:
        handle = self._open_handle()
        return self._hearing.timed(_hearing.POSITION, lambda: self._library.ZARN_GetPosition(handle, self._node),
                                   lambda value: value != 0)

    def _reached(self) -> bool:
        handle = self._open_handle()
        return bool(self._hearing.timed(_hearing.REACHED,
                                        lambda: self._library.ZARN_PositionReached(handle, self._node),
                                        lambda value: value == 1) == 1)

    def _homing_active(self) -> bool:
        handle = self._open_handle()
        return bool(self._hearing.timed(_hearing.HOMING_ACTIVE,
                                        lambda: self._library.ZARN_HomingRunActive(handle, self._node),
                                        lambda value: value == 1) == 1)

    def _check_line(self) -> None:
        if _line.line_gone(self._open_handle()):
            raise LineGoneError(self._port_text)

    def _check_reading(self, heard_before: int) -> None:
        """After a reading: the line, and whether the controller was heard
        since ``heard_before``; probes it until it is, or raises
        NoAnswerError."""
        self._check_line()
        if self._hearing.heard_count != heard_before:
            return
        for _ in range(_hearing.MOST_PROBES):
            if self._hearing.silent():
                break
            self._hearing.probe(self._position, self._reached)
            self._check_line()
            if self._hearing.heard_count != heard_before:
                return
        raise NoAnswerError(self._port_text, self._node)

    def _watched_wait(self, done: Callable[[], bool], timeout: float, what: str) -> None:
        """_wait, with the line looked at after every poll and the
        controller's silence told from "not yet"; the port is closed at the
        time-out."""

        def watch() -> None:
            self._check_line()
            if self._hearing.probe_due():
                self._hearing.probe(self._position, self._reached)
                self._check_line()
            if self._hearing.silent():
                raise NoAnswerError(self._port_text, self._node)

        try:
            self._wait(done, timeout, what, watch)
        except TimeoutError:
            self.close()
            raise TimeoutError(fill("wait_timed_out", what=what, seconds=_seconds_text(timeout)) +
                               "; the port is closed, and " + TEXTS["may_still_move"]) from None

    @staticmethod
    def _wait(done: Callable[[], bool], timeout: float, what: str,
              watch: Optional[Callable[[], None]] = None) -> None:
        """Polls ``done`` until it answers True, or raises TimeoutError once
        ``timeout`` seconds have passed, saying that the motor may still be
        moving. ``watch``, when given, runs after every poll that did not
        end the wait, and may raise to end it.

        A poll that came back sooner than the library's poll interval sleeps
        the rest of it: a status query that cannot be sent returns at once,
        and a dead line would otherwise keep a core busy until the time-out.
        """
        deadline = time.monotonic() + timeout
        while True:
            started = time.monotonic()
            if done():
                return
            if watch is not None:
                watch()
            now = time.monotonic()
            if now >= deadline:
                raise TimeoutError(fill("wait_timed_out", what=what, seconds=_seconds_text(timeout)) + "; " +
                                   TEXTS["may_still_move"])
            rest = POLL_INTERVAL_S - (now - started)
            if rest > 0:
                time.sleep(rest)


__all__ = ["Instrument", "ZarnexError"]
