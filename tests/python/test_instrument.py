"""zarnexlib.Instrument against a simulated controller on a real
pseudo-terminal, through the built library."""

from __future__ import annotations

import contextlib
import ctypes
import gc
import os
import pathlib
import pickle
import subprocess
import sys
import tempfile
import unittest
import warnings
from unittest import mock

import zarnexlib
from zarnexlib import Instrument, ZarnexError
from zarnexlib.errors import LineGoneError, error

from simulator import Simulator

# A table unlike the simulator's own, and a foreign identifier that still is
# an instrument's, so that a result read from elsewhere would show.
TABLE = tuple(20000 + 1234 * k + (k * k) % 7 for k in range(81))
IDENTIFIER = 65619876
# The homing run lasts long enough to be seen active at the first status
# query (80 ms after its start, and the library's own 100 ms before it asks)
# on a loaded machine as well.
QUICK = ("--instant", "--speed", "1000000", "--homing-ms", "1000")


@contextlib.contextmanager
def standard_output_into(path: str):
    """File descriptor 1 into ``path`` for the block, as a terminal would
    see it."""
    sys.stdout.flush()
    saved = os.dup(1)
    with open(path, "wb") as target:
        os.dup2(target.fileno(), 1)
    try:
        yield
    finally:
        sys.stdout.flush()
        os.dup2(saved, 1)
        os.close(saved)


class SimulatorCase(unittest.TestCase):
    options: tuple = QUICK

    def setUp(self) -> None:
        self.sim = Simulator(*self.options, "--identifier", str(IDENTIFIER), table=TABLE)
        self.addCleanup(self.sim.stop)


class ConnectionTest(SimulatorCase):
    def test_port_names_as_text_bytes_and_path(self) -> None:
        for port in (self.sim.port, self.sim.port.encode(), pathlib.Path(self.sim.port)):
            with self.subTest(port=port), Instrument(port) as mono:
                self.assertEqual(mono.device_data(), (IDENTIFIER, TABLE))

    def test_port_held_while_open_and_released_by_the_context_manager(self) -> None:
        with Instrument(self.sim.port) as mono:
            with self.assertRaises(ZarnexError) as raised:
                Instrument(self.sim.port)
            self.assertEqual((raised.exception.call, raised.exception.code), ("ZARN_OpenConnection", -1))
            self.assertEqual(str(raised.exception),
                             f"ZARN_OpenConnection answered -1: cannot open {self.sim.port}: in use by another program")
            self.assertFalse(mono.closed)
        self.assertTrue(mono.closed)
        with Instrument(self.sim.port) as again:
            self.assertEqual(again.device_data()[0], IDENTIFIER)

    def test_close_twice_and_use_after_close(self) -> None:
        mono = Instrument(self.sim.port)
        mono.close()
        mono.close()
        for call in (mono.position, mono.position_reached, mono.homing_active, mono.device_data,
                     lambda: mono.move_to(1), lambda: mono.set_wavelength(500.0, TABLE)):
            with self.assertRaises(ValueError):
                call()

    def test_instrument_dropped_open_is_closed_with_a_resource_warning(self) -> None:
        expected = f"unclosed Instrument on {self.sim.port!r}, node 1"
        mono = Instrument(self.sim.port)
        with self.assertRaises(OSError):
            Instrument(self.sim.port)  # held while the instrument lives
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            del mono
            gc.collect()
        self.assertEqual([(w.category, str(w.message)) for w in caught], [(ResourceWarning, expected)])
        with Instrument(self.sim.port) as again:
            self.assertEqual(again.device_data()[0], IDENTIFIER)

    def test_instrument_dropped_open_under_warnings_as_errors_is_closed_all_the_same(self) -> None:
        mono = Instrument(self.sim.port)
        unraisable = []
        with warnings.catch_warnings(), mock.patch("sys.unraisablehook", unraisable.append):
            warnings.simplefilter("error")
            del mono
            gc.collect()
        self.assertEqual([type(report.exc_value) for report in unraisable], [ResourceWarning])
        with Instrument(self.sim.port) as again:
            self.assertEqual(again.device_data()[0], IDENTIFIER)

    def test_instrument_closed_before_it_is_dropped_gives_no_warning(self) -> None:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            Instrument(self.sim.port).close()
            with Instrument(self.sim.port):
                pass
            gc.collect()
        self.assertEqual(caught, [])

    def test_node_out_of_range_is_refused_before_ctypes_wraps_it(self) -> None:
        # 65537 as c_uint16 would silently be node 1, which the controller answers.
        for node in (65536 + 1, -1):
            with self.subTest(node=node), self.assertRaises(ValueError):
                Instrument(self.sim.port, node=node)


class OtherNodeTest(SimulatorCase):
    options = QUICK + ("--node", "300")

    def test_node_reaches_the_controller_and_set_wavelength_refuses_above_255(self) -> None:
        with Instrument(self.sim.port, node=300) as mono:
            self.assertEqual(mono.device_data()[0], IDENTIFIER)
            with self.assertRaises(ZarnexError) as raised:
                mono.set_wavelength(500.0)
        self.assertEqual(str(raised.exception), "ZARN_SetWavelength answered -2: the node number is above 255")


def library_echo(port: str) -> bytes:
    """What the library itself writes to file descriptor 1 when it reads the
    device data of ``port``, with nothing of the package in between."""
    library = zarnexlib.load_driver()
    handle = library.ZARN_OpenConnection(port.encode())
    assert handle >= 0, handle
    try:
        with tempfile.NamedTemporaryFile() as captured:
            with standard_output_into(captured.name):
                library.ZARN_GetDeviceData(handle, 1, zarnexlib._library.Table(), ctypes.byref(ctypes.c_int32()))
            return pathlib.Path(captured.name).read_bytes()
    finally:
        library.ZARN_CloseConnection(handle)


def device_data_output(port: str, echo: bool) -> bytes:
    """File descriptor 1 of a device_data() call, between two prints."""
    with Instrument(port) as mono, tempfile.NamedTemporaryFile() as captured:
        with standard_output_into(captured.name):
            # Unflushed Python output from before the call still reaches
            # standard output, and in its place.
            print("before", end="")
            with contextlib.suppress(ZarnexError):
                mono.device_data(echo=echo)
            print("after", end="")
        return pathlib.Path(captured.name).read_bytes()


class DeviceDataTest(SimulatorCase):
    def test_listing_kept_out_of_standard_output_unless_echo(self) -> None:
        with Instrument(self.sim.port) as mono:
            self.assertEqual(mono.device_data(), (IDENTIFIER, TABLE))
            self.assertIsInstance(mono.table, tuple)
        self.assertEqual(device_data_output(self.sim.port, echo=False), b"beforeafter")
        echoed = device_data_output(self.sim.port, echo=True)
        self.assertIn(b"la%d" % IDENTIFIER, echoed)

    def test_table_kept_for_wavelength_calls(self) -> None:
        with Instrument(self.sim.port) as mono:
            with self.assertRaises(ValueError):
                mono.set_wavelength(500.0)
            self.assertIsNone(mono.table)
            mono.device_data()
            self.assertEqual((mono.identifier, mono.table), (IDENTIFIER, TABLE))
            mono.set_wavelength(345.7)
            expected = zarnexlib.wavelength_to_position(345.7, TABLE)
            self.assertEqual(mono.position(), expected)
            self.assertEqual(mono.wavelength(), zarnexlib.position_to_wavelength(expected, TABLE))

    def test_a_table_given_wins_over_the_kept_one(self) -> None:
        other = tuple(entry + 500 for entry in TABLE)
        with Instrument(self.sim.port) as mono:
            mono.device_data()
            mono.set_wavelength(600.0, table=other)
            self.assertEqual(mono.position(), zarnexlib.wavelength_to_position(600.0, other))
            self.assertEqual(mono.wavelength(other), 600.0)

    def test_wavelength_refusals_raise_with_call_code_and_meaning(self) -> None:
        with Instrument(self.sim.port) as mono:
            mono.device_data()
            for wavelength in (199.99, 1000.01, float("nan"), float("inf")):
                with self.subTest(wavelength=wavelength), self.assertRaises(ZarnexError) as raised:
                    mono.set_wavelength(wavelength)
                error = raised.exception
                meaning = "the wavelength is outside 200.0 to 1000.0 or not a number"
                self.assertEqual((error.call, error.code, error.meaning), ("ZARN_SetWavelength", -3, meaning))
                self.assertEqual(str(error), f"ZARN_SetWavelength answered -3: {meaning}")


class ListingEchoTest(unittest.TestCase):
    def test_echo_is_the_library_s_own_and_ends_with_one_line_end(self) -> None:
        # The controller ends its listing with a carriage return, or with CR
        # LF (which the library then refuses, but still echoes).
        for options, raw_end, added in (((), b"\r", b"\n"), (("--crlf",), b"\r\n", b"")):
            with self.subTest(options=options), Simulator(*QUICK, *options, table=TABLE) as sim:
                raw = library_echo(sim.port)
                self.assertTrue(raw.endswith(raw_end) and b"la" in raw, raw[-40:])
                self.assertEqual(device_data_output(sim.port, echo=True), b"before" + raw + added + b"after")


class RefusedDeviceDataTest(unittest.TestCase):
    def test_refusals_raise(self) -> None:
        cases = [
            (("--version-text", "MCTRL 9999 V1.00"), -1),
            (("--identifier", "65620000"), -2),
            (("--identifier", "6561"), -3),
        ]
        for options, code in cases:
            with self.subTest(options=options), Simulator(*QUICK, *options) as sim, Instrument(sim.port) as mono:
                with self.assertRaises(ZarnexError) as raised:
                    mono.device_data()
                self.assertEqual((raised.exception.call, raised.exception.code), ("ZARN_GetDeviceData", code))
                self.assertIsNone(mono.table)


class ErrorKindTest(unittest.TestCase):
    """Failures of the port or the line are OSError, refused values
    ValueError, and all of them ZarnexError with the same message as
    before, picklable, with no errno taken from the call's name."""

    def assert_kind(self, raised: ZarnexError, call: str, code: int, kind: type) -> None:
        self.assertIsInstance(raised, ZarnexError)
        self.assertIsInstance(raised, kind)
        for other in {OSError, ValueError} - {kind}:
            self.assertNotIsInstance(raised, other)
        self.assertEqual((raised.call, raised.code), (call, code))
        message = f"{call} answered {code}: {raised.meaning}"
        self.assertEqual((str(raised), raised.args), (message, (message,)))
        if isinstance(raised, OSError):
            self.assertEqual((raised.errno, raised.strerror, raised.filename), (None, None, None))
        again = pickle.loads(pickle.dumps(raised))
        self.assertIs(type(again), type(raised))
        self.assertEqual((again.call, again.code, again.meaning, str(again)),
                         (raised.call, raised.code, raised.meaning, str(raised)))

    def assert_cases(self, cases: list) -> None:
        for call, name, code, kind in cases:
            with self.subTest(name, code=code):
                with self.assertRaises(ZarnexError) as raised:
                    call()
                self.assert_kind(raised.exception, name, code, kind)

    def test_raised_by_the_instrument(self) -> None:
        table = [10000 + 1000 * k for k in range(81)]
        with Simulator("--instant", "--node", "300") as sim, Instrument(sim.port, node=300) as mono:
            cases: list = [
                (lambda: Instrument(sim.port), "ZARN_OpenConnection", -1, OSError),
                (lambda: mono.set_wavelength(500.0, table), "ZARN_SetWavelength", -2, ValueError),
                (lambda: zarnexlib.wavelength_to_position(1200.0, table), "ZARN_WavelengthToPosition", -3,
                 ValueError),
            ]
            self.assert_cases(cases)
        with Simulator("--instant", "--hangup-after", "1") as sim, Instrument(sim.port) as mono:
            mono.position()  # the one command line before the hang-up
            sim.wait_ended()
            cases = [
                (lambda: mono.set_wavelength(1000.01, table), "ZARN_SetWavelength", -3, ValueError),
                (lambda: mono.move_to(5000), "ZARN_SetPosition", -1, OSError),
                (lambda: mono.home(), "ZARN_RunReferenceSequence", -1, OSError),
            ]
            self.assert_cases(cases)
            # A move the library would take is not started on a line that
            # is gone.
            with self.assertRaises(LineGoneError):
                mono.set_wavelength(500.0, table)
        with Simulator("--instant", "--version-text", "MCTRL 9999 V1.00") as sim, Instrument(sim.port) as mono:
            with self.assertRaises(ZarnexError) as raised:
                mono.device_data()
            self.assert_kind(raised.exception, "ZARN_GetDeviceData", -1, ZarnexError)

    def test_results_the_simulator_cannot_give(self) -> None:
        port_or_line = [("ZARN_OpenConnection", code) for code in (-2, -3, -4, -5)] + [
            ("ZARN_CloseConnection", -1), ("ZARN_SetWavelength", -1)]
        neither = [("ZARN_SetWavelength", -4), ("ZARN_GetDeviceData", -4), ("ZARN_HomingRunActive", 0),
                   ("ZARN_PositionToWavelength", -4), ("ZARN_WavelengthToPosition", -4)]
        for (call, code), kind in [*((case, OSError) for case in port_or_line),
                                   *((case, ZarnexError) for case in neither)]:
            with self.subTest(call, code=code):
                self.assert_kind(error(call, code), call, code, kind)


class CommandTest(SimulatorCase):
    def run_module(self, *arguments: str) -> subprocess.CompletedProcess:
        return subprocess.run([sys.executable, "-m", "zarnexlib", *arguments], capture_output=True, text=True,
                              timeout=60)

    def test_info(self) -> None:
        done = self.run_module("--port", self.sim.port, "info")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], f"identifier {IDENTIFIER}")
        self.assertNotIn(f"la{IDENTIFIER}", done.stdout)
        self.assertIn(f" 200.0 {TABLE[0]:10d}", lines)
        self.assertIn(f"1000.0 {TABLE[80]:10d}", lines)
        # The listing's own line ends are carriage returns; the identifier
        # line begins a line of its own after the last of them.
        listed = subprocess.run([sys.executable, "-m", "zarnexlib", "--port", self.sim.port, "info", "--listing"],
                                capture_output=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(b"la%d\r" % IDENTIFIER, listed.stdout)
        self.assertIn(b"\r\nidentifier %d\n" % IDENTIFIER, listed.stdout)

    def test_info_failure(self) -> None:
        done = self.run_module("--port", "/dev/zarnex-no-such-port", "info")
        self.assertEqual(done.returncode, 1)
        self.assertIn("ZARN_OpenConnection answered -1", done.stderr)


if __name__ == "__main__":
    unittest.main()
