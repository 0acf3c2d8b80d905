"""zarnexlib.Instrument on a line that dies, a controller that stays silent
or is slow, a move that never ends, a listing spoiled by noise, a port only
root may open, and the program's own terminal named as the port: none of
these reads as a result."""

from __future__ import annotations

import faulthandler
import os
import pty
import select
import subprocess
import sys
import termios
import threading
import tty
import unittest
from unittest import mock

import zarnexlib.instrument
from zarnexlib import Instrument, ZarnexError, _hearing

from simulator import Simulator

# A library call cannot be interrupted from Python: should one hang, the
# test process says where and ends, long before ctest's own time-out.
faulthandler.dump_traceback_later(240, exit=True)

QUICK = ("--instant", "--speed", "1000000", "--homing-ms", "1000")


def kill_after(sim: Simulator, seconds: float) -> threading.Timer:
    timer = threading.Timer(seconds, sim.kill)
    timer.start()
    return timer


class HearingRuleTest(unittest.TestCase):
    """The rule that tells silence from "not yet", on a clock of the test's
    own: the same cases as the tool's (tests/client/hearing_test.cpp)."""

    def test_a_query_hears_by_its_value_or_by_its_timing(self) -> None:
        cases = [
            (_hearing.REACHED, False, 0, False),      # a send that failed
            (_hearing.REACHED, False, 254, False),    # sooner than any answer
            (_hearing.REACHED, False, 255, True),     # a first byte at the first poll
            (_hearing.REACHED, False, 354, True),     # at the fourth
            (_hearing.REACHED, False, 355, False),    # silence, or a first byte at the fifth poll
            (_hearing.REACHED, False, 454, False),    # silence on a loaded machine
            (_hearing.REACHED, False, 455, True),     # a count that changed between quiet polls
            (_hearing.REACHED, True, 355, True),      # "reached" is an answer
            (_hearing.HOMING_ACTIVE, False, 454, True),
            (_hearing.HOMING_ACTIVE, False, 455, False),
            (_hearing.POSITION, False, 225, True),
            (_hearing.POSITION, False, 325, False),
            (_hearing.POSITION, True, 325, True),     # a position other than 0
        ]
        for query, speaks, took_ms, expected in cases:
            with self.subTest(query=query, speaks=speaks, took_ms=took_ms):
                self.assertEqual(_hearing.heard(query, speaks, took_ms / 1000), expected)

    def test_silence_only_after_its_time_and_its_probes(self) -> None:
        now = [0.0]
        hearing = _hearing.Hearing(lambda: now[0])

        def silent_query(seconds: float) -> int:
            now[0] += seconds
            return 0

        position = lambda: hearing.timed(_hearing.POSITION, lambda: silent_query(0.325), lambda value: value != 0)
        reached = lambda: hearing.timed(_hearing.REACHED, lambda: silent_query(0.355), lambda value: value == 1)
        probes = 0
        while not hearing.silent():
            self.assertLess(probes, 10)
            hearing.probe(position, reached)
            probes += 1
        self.assertGreaterEqual(now[0], _hearing.SILENCE_S)
        self.assertGreaterEqual(probes, _hearing.LEAST_PROBES)
        # One answer, and the silence starts again.
        hearing.record(True)
        self.assertFalse(hearing.silent())
        self.assertFalse(hearing.probe_due())


class LineGoneTest(unittest.TestCase):
    """A line that dies during a wait: the wait ends with the line gone."""

    def test_homing_run(self) -> None:
        # A dead line answers "not active", the very answer that ends a run.
        with Simulator("--homing-ms", "4000") as sim, Instrument(sim.port) as mono:
            kill_after(sim, 1.5)
            with self.assertRaises(OSError) as raised:
                mono.home(timeout=30)
        self.assertIn(f"the line to {sim.port} is gone", str(raised.exception))

    def test_move_waited_out(self) -> None:
        with Simulator("--speed", "20000") as sim, Instrument(sim.port) as mono:
            kill_after(sim, 1.0)
            with self.assertRaises(OSError) as raised:
                mono.move_to(2000000, wait=True, timeout=30)
        self.assertNotIsInstance(raised.exception, TimeoutError)
        self.assertIn(f"the line to {sim.port} is gone", str(raised.exception))


class SilentControllerTest(unittest.TestCase):
    """Nothing answers: every reading and every wait raises, naming the port
    and the node, long before any time-out."""

    def test_readings_and_waits(self) -> None:
        table = tuple(12000 + 1050 * k + 5 * k * k // 2 for k in range(81))
        calls = {
            "position": lambda mono: mono.position(),
            "position_reached": lambda mono: mono.position_reached(),
            "homing_active": lambda mono: mono.homing_active(),
            "wavelength": lambda mono: mono.wavelength(table),
            "move_to": lambda mono: mono.move_to(100, wait=True, timeout=60),
            "home": lambda mono: mono.home(timeout=60),
            # The library's own move, which waits with no look at silence.
            "set_wavelength": lambda mono: mono.set_wavelength(500.0, table, timeout=60),
        }
        with Simulator("--instant", "--no-reply") as sim:
            for name, call in calls.items():
                with self.subTest(name), Instrument(sim.port) as mono:
                    with self.assertRaises(OSError) as raised:
                        call(mono)
                    self.assertNotIsInstance(raised.exception, TimeoutError)
                    self.assertIn(f"no answer from the controller on {sim.port}, node 1", str(raised.exception))

    def test_a_controller_on_another_node(self) -> None:
        with Simulator("--instant", "--node", "1") as sim, Instrument(sim.port, node=7) as mono:
            with self.assertRaises(OSError) as raised:
                mono.position()
        self.assertIn(f"no answer from the controller on {sim.port}, node 7", str(raised.exception))


class SlowControllerTest(unittest.TestCase):
    """Late replies take as long as silence does, and noise comes unasked:
    neither is taken for silence."""

    def test_late_replies(self) -> None:
        with Simulator("--instant", "--speed", "20000", "--homing-ms", "1500", "--reply-delay", "200",
                       "--no-ok") as sim, Instrument(sim.port) as mono:
            self.assertEqual(mono.position(), 0)
            self.assertTrue(mono.position_reached())
            self.assertFalse(mono.homing_active())
            mono.move_to(30000, wait=True)
            self.assertEqual(mono.position(), 30000)
            mono.home()
            self.assertEqual(mono.position(), 0)

    def test_noise(self) -> None:
        with Simulator("--instant", "--noise", "300") as sim, Instrument(sim.port) as mono:
            self.assertEqual(mono.position(), 0)


class BoundedTimeOutTest(unittest.TestCase):
    """A move that never ends: the time-out ends the call, lets go of the
    line and closes the port."""

    def test_time_outs(self) -> None:
        calls = {
            "set_wavelength": lambda mono: mono.set_wavelength(500.0, timeout=3),
            "move_to": lambda mono: mono.move_to(100000, wait=True, timeout=2),
        }
        with Simulator(*QUICK, "--never-reach") as sim:
            for name, call in calls.items():
                with self.subTest(name):
                    mono = Instrument(sim.port)
                    mono.device_data()
                    with self.assertRaises(TimeoutError) as raised:
                        call(mono)
                    self.assertIn("the motor may still be moving", str(raised.exception))
                    self.assertTrue(mono.closed, "the port is closed")
                    # Given back: the port opens again.
                    Instrument(sim.port).close()
                    mono.close()


    def test_the_library_s_move_is_let_go_of_before_its_timeout_message(self) -> None:
        # The bound (150 s), made short: a longer time-out ends at it.
        with Simulator(*QUICK, "--never-reach") as sim, \
                mock.patch.object(zarnexlib.instrument, "LONGEST_LIBRARY_MOVE_S", 2.0):
            mono = Instrument(sim.port)
            mono.device_data()
            with self.assertRaises(TimeoutError) as raised:
                mono.set_wavelength(500.0, timeout=600)
            mono.close()
        self.assertIn("did not end within 2 s, the longest the library's wavelength move is waited for",
                      str(raised.exception))


class NoiseTest(unittest.TestCase):
    def test_a_spoiled_listing_is_read_again(self) -> None:
        with SpoiledListings(good_from=2) as controller, Instrument(controller.port) as mono:
            identifier, table = mono.device_data()
        self.assertEqual((identifier, table[30]), (65610042, 42000))
        self.assertEqual(controller.listings, 3)

    def test_every_read_spoiled(self) -> None:
        with SpoiledListings() as controller, Instrument(controller.port) as mono:
            with self.assertRaises(ZarnexError) as raised:
                mono.device_data()
        self.assertEqual((raised.exception.call, raised.exception.code), ("ZARN_GetDeviceData", -3))
        self.assertIn("all 3 reads were spoiled", str(raised.exception))
        self.assertEqual(controller.listings, 3)

    def test_the_simulator_s_noise(self) -> None:
        # Its noise spoils most listings: what is not taken says how many.
        with Simulator("--noise", "300") as sim, Instrument(sim.port) as mono:
            try:
                identifier, _ = mono.device_data()
            except (ZarnexError, ValueError) as refused:
                self.assertRegex(str(refused), "(all 3|[12] of 3) reads were spoiled")
            else:
                self.assertEqual(identifier, 65610042)


class SpoiledListings:
    """A controller played on a pseudo-terminal whose program listings arrive
    spoiled, each in another place, as noise spoils them, up to the listing
    ``good_from`` (counted from 0)."""

    def __init__(self, good_from: int = 3) -> None:
        self._good_from = good_from
        self._controller, self._line = pty.openpty()
        tty.setraw(self._line)
        self.port = os.ttyname(self._line)
        self.listings = 0
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _listing(self) -> bytes:
        lines = [b"PROGSEQ", b"la65610042"]
        for k in range(81):
            spoiled = self.listings < self._good_from and k == 30 + self.listings
            lines.append((b"l\xaba" if spoiled else b"la") + str(12000 + 1000 * k).encode())
        return b"\r".join(lines) + b"\r"

    def _serve(self) -> None:
        pending = b""
        while not self._stop:
            ready, _, _ = select.select([self._controller], [], [], 0.05)
            if not ready:
                continue
            try:
                pending += os.read(self._controller, 256)
            except OSError:
                return
            while b"\r" in pending:
                command, pending = pending.split(b"\r", 1)
                if command == b"1VER":
                    os.write(self._controller, b"V3050\r\n")
                elif command == b"1GPROGSEQ":
                    os.write(self._controller, self._listing())
                    self.listings += 1

    def __enter__(self) -> "SpoiledListings":
        return self

    def __exit__(self, *exception: object) -> None:
        self._stop = True
        self._thread.join()
        os.close(self._line)
        os.close(self._controller)


@unittest.skipUnless(os.geteuid() == 0, "needs root, to run the package as another user")
class RootOnlyDeviceTest(unittest.TestCase):
    def test_no_advice_to_join_root_s_group(self) -> None:
        controller, line = pty.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, line)
        path = os.ttyname(line)
        os.chown(path, 0, 0)
        os.chmod(path, 0o600)
        program = ("import sys\nfrom zarnexlib import Instrument\n"
                   "try:\n    Instrument(sys.argv[1])\nexcept OSError as e:\n    print(e)\n")

        def as_nobody() -> None:
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        shown = subprocess.run([sys.executable, "-c", program, path], preexec_fn=as_nobody, capture_output=True,
                               text=True, timeout=60, check=True).stdout
        self.assertIn(f"cannot open {path}: permission denied: only root may open it", shown)
        self.assertIn("udev rule", shown)
        self.assertNotIn("adduser", shown)


def run_on_terminal(program: str, *arguments: str):
    """Runs ``program`` in a Python of its own on a new pseudo-terminal;
    answers its output and the terminal's settings before and after."""
    pid, controller = pty.fork()
    if pid == 0:
        os.execv(sys.executable, [sys.executable, "-c", program, *arguments])
    before = termios.tcgetattr(controller)
    output = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # EIO: the child's side has closed
            break
        if not chunk:
            break
        output += chunk
    os.waitpid(pid, 0)
    after = termios.tcgetattr(controller)
    os.close(controller)
    return output.decode(errors="replace"), before, after


class OwnTerminalTest(unittest.TestCase):
    def test_the_program_s_own_terminal_is_refused_before_it_is_opened(self) -> None:
        program = ("import os, sys\nfrom zarnexlib import Instrument\n"
                   "port = os.ttyname(0) if sys.argv[1] == 'own' else sys.argv[1]\n"
                   "try:\n    Instrument(port).close()\n    print('opened')\n"
                   "except OSError as e:\n    print('refused:', e)\n")
        for port in ("own", "/dev/tty", "/dev/stdin"):
            with self.subTest(port):
                output, before, after = run_on_terminal(program, port)
                self.assertIn("refused:", output)
                self.assertIn("is the terminal this program runs in", output)
                self.assertEqual(before, after, "the terminal's settings changed")

    def test_a_terminal_that_is_no_serial_line_keeps_its_settings(self) -> None:
        controller, line = pty.openpty()
        self.addCleanup(os.close, controller)
        self.addCleanup(os.close, line)
        before = termios.tcgetattr(controller)
        self.assertTrue(before[3] & termios.ICANON, "preset: a terminal in its usual mode")
        with Instrument(os.ttyname(line)) as mono, self.assertRaises(ZarnexError):
            mono.device_data()
        self.assertEqual(termios.tcgetattr(controller), before)


if __name__ == "__main__":
    unittest.main()
