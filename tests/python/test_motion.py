"""zarnexlib.Instrument's motion and its waits against a simulated
controller: moves and the homing run, and their time-outs."""

from __future__ import annotations

import time
import unittest
from typing import Callable, List
from unittest import mock

import zarnexlib.instrument
from zarnexlib import Instrument, ZarnexError
from zarnexlib._constants import POLL_INTERVAL_S
from zarnexlib.errors import HOMING_NEVER_SEEN, LineGoneError, NoAnswerError

from simulator import Simulator
from test_instrument import QUICK, SimulatorCase


class SlowMotionTest(SimulatorCase):
    # Moves take seconds, and the controller answers every move with "OK".
    options = ("--speed", "20000", "--homing-ms", "3000")

    def test_first_status_after_a_move_is_truthful(self) -> None:
        with Instrument(self.sim.port) as mono:
            for _ in range(3):
                target = mono.position() + 40000
                mono.move_to(target)
                self.assertFalse(mono.position_reached())

    def test_first_status_after_home_is_truthful(self) -> None:
        with Instrument(self.sim.port) as mono:
            mono.home(wait=False)
            self.assertTrue(mono.homing_active())

    def test_waits_time_out_and_close_the_port(self) -> None:
        for wait in (lambda mono: mono.home(timeout=0.5), lambda mono: mono.move_to(200000, wait=True, timeout=0.5)):
            with Instrument(self.sim.port) as mono:
                with self.assertRaises(TimeoutError) as raised:
                    wait(mono)
                self.assertTrue(mono.closed)
                self.assertIn("the port is closed, and the motor may still be moving", str(raised.exception))


class MotionTest(SimulatorCase):
    def test_move_and_home_wait(self) -> None:
        with Instrument(self.sim.port) as mono:
            for target in (25000, -7000):
                mono.move_to(target, wait=True)
                self.assertTrue(mono.position_reached())
                self.assertEqual(mono.position(), target)
            mono.home()
            self.assertFalse(mono.homing_active())
            self.assertEqual(mono.position(), 0)

    def test_position_outside_32_bits_is_refused(self) -> None:
        with Instrument(self.sim.port) as mono:
            for position in (2**31, -(2**31) - 1):
                with self.subTest(position=position), self.assertRaises(ValueError):
                    mono.move_to(position)
            self.assertEqual(mono.position(), 0)


class NeverReachTest(SimulatorCase):
    options = QUICK + ("--never-reach",)

    def test_move_that_never_ends_times_out(self) -> None:
        with Instrument(self.sim.port) as mono, self.assertRaises(TimeoutError):
            mono.move_to(5000, wait=True, timeout=1.0)


class HomingNeverSeenTest(unittest.TestCase):
    def test_a_run_never_seen_active_is_refused(self) -> None:
        # It answers "not active" at the first status query, as a homing run
        # that has ended would.
        with Simulator("--instant", "--homing-ms", "1") as sim, Instrument(sim.port) as mono:
            with self.assertRaises(ZarnexError) as raised:
                mono.home()
        refusal = raised.exception
        self.assertEqual((refusal.call, refusal.code, refusal.meaning), ("ZARN_HomingRunActive", 0, HOMING_NEVER_SEEN))
        self.assertEqual(str(refusal), "ZARN_HomingRunActive answered 0: the controller never reported a homing run "
                         "(no answer, a controller on another node, or a run shorter than one status query); the "
                         "position is not known to be the home position")

    def test_silence_is_no_answer_rather_than_a_run_never_seen(self) -> None:
        for case, options in {"no answer": ("--no-reply",), "a controller on another node": ("--node", "2")}.items():
            with self.subTest(case), Simulator("--instant", *options) as sim, Instrument(sim.port) as mono:
                with self.assertRaises(NoAnswerError):
                    mono.home()


class VirtualClock:
    """time.monotonic and time.sleep of a clock that moves only when told."""

    def __init__(self) -> None:
        self.now = 0.0

    def monotonic(self) -> float:
        return self.now

    def sleep(self, seconds: float) -> None:
        self.now += seconds


def wait_with_virtual_clock(poll_seconds: Callable[[int], float], polls_to_end: int, timeout: float) -> List[float]:
    """Runs the package's wait on a virtual clock with polls that take
    ``poll_seconds(n)`` each and end it at the ``polls_to_end``-th; answers
    the time at which each poll started."""
    clock = VirtualClock()
    starts: List[float] = []

    def done() -> bool:
        if len(starts) > 10000:
            raise AssertionError("the wait polls on without the clock moving")
        starts.append(clock.now)
        clock.now += poll_seconds(len(starts))
        return len(starts) == polls_to_end

    with mock.patch.object(zarnexlib.instrument, "time", clock):
        zarnexlib.instrument.Instrument._wait(done, timeout, "the wait")
    return starts


class PollIntervalTest(unittest.TestCase):
    def test_a_pass_lasts_at_least_the_poll_interval(self) -> None:
        # A poll that fails at once, quick ones, one longer than the interval.
        took = [0.0, 0.03, 0.25, 0.0999, 0.1, 0.0]
        starts = wait_with_virtual_clock(lambda n: took[n - 1], len(took), timeout=60.0)
        passes = [later - earlier for earlier, later in zip(starts, starts[1:])]
        self.assertEqual(len(passes), len(took) - 1)
        for poll, length in zip(took, passes):
            self.assertAlmostEqual(length, max(poll, POLL_INTERVAL_S), places=9)

    def test_polls_that_fail_at_once_end_in_the_time_out(self) -> None:
        with self.assertRaises(TimeoutError):
            wait_with_virtual_clock(lambda n: 0.0, polls_to_end=0, timeout=2.0)

    def test_a_wait_on_a_hung_up_line_sleeps_and_ends(self) -> None:
        # The move is two command lines and the first status query the
        # third; every query after it cannot be sent and returns at once,
        # until the wait sees the line gone.
        timeout = 3.0
        with Simulator("--instant", "--hangup-after", "3") as sim, Instrument(sim.port) as mono:
            started = time.process_time()
            with self.assertRaises(LineGoneError):
                mono.move_to(5000, wait=True, timeout=timeout)
            used = time.process_time() - started
        self.assertLess(used, timeout / 10, f"{used:.3f} s of CPU in a wait of {timeout:g} s")


if __name__ == "__main__":
    unittest.main()


class ReadBackTest(unittest.TestCase):
    """Moves are taken as done only once the position read back is the
    target, as the zarnex tool takes them."""

    def test_a_late_answer_to_the_final_move_is_waited_out(self) -> None:
        # The library asks for the status 20 ms after the final move; this
        # controller answers that move 40 ms late, so its "OK" reads as
        # "reached" while the 1200 units of the final move take 1.2 s.
        table = tuple(1000 + 100 * k for k in range(81))
        with Simulator("--instant", "--speed", "1000", "--reply-delay", "40", table=table) as sim, \
                Instrument(sim.port) as mono:
            mono.move_to(5200, wait=True)  # the approach, so that the library's own takes no time
            mono.set_wavelength(500.0, table)
            self.assertEqual(mono.position(), 4000)
            self.assertEqual(mono.wavelength(table), 500.0)

    def test_a_position_that_is_not_the_target_raises(self) -> None:
        # Replies that come after the library has stopped listening read as
        # position 0 and "not reached"... and the first GST after the pause
        # reads the move's late OK as "reached".
        with Simulator(*QUICK, "--reply-delay", "400") as sim, Instrument(sim.port) as mono:
            with self.assertRaises(zarnexlib.ReadBackError) as raised:
                mono.move_to(25000, wait=True, timeout=5)
            self.assertIsInstance(raised.exception, OSError)
            self.assertEqual(raised.exception.target, 25000)
            self.assertIn("the move to 25000: the position read back is", str(raised.exception))
            self.assertIn("likely causes: replies late or missing", str(raised.exception))
