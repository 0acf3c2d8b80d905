"""The line's faults as the device meets them: late replies and noise, a line
that is gone (hung up by the simulator, or the simulator ended), a move that
never ends (MoveTimeout), and a controller that reports a wrong position (the
read-back check). Every fault ends in FAULT with a Status that names the port
and what happened, or the move ends ON with the values it should have; never
ON with a wrong value."""

from __future__ import annotations

import os
import select
import signal
import threading
import time
import tty
import unittest
from typing import List

import tango

from tango_support import (Bench, Server, builtin_table, conversion_library, moves, subscribe, unasked, wait_idle,
                           wait_until)

TABLE = builtin_table()
TO_POSITION, TO_WAVELENGTH = conversion_library()
# The open's command lines: the device data read twice (GPROGSEQ and VER
# each), then POS, GST and GAST.
OPEN_LINES = 7


def wavelength_move(wavelength: float) -> List[str]:
    position = TO_POSITION(wavelength, TABLE)
    return [f"LA{position + 1200}", "M", f"LA{position}", "M"]


class LateRepliesAndNoise(unittest.TestCase):
    def setUp(self) -> None:
        self.bench = Bench()

    def tearDown(self) -> None:
        self.bench.close()

    def test_late_replies(self) -> None:
        # Every reply 40 ms late: the answer to a wavelength move's final move
        # comes after the library's 20 ms and is taken for its status, so the
        # library can end the move early; the read-back waits once more.
        sim = self.bench.simulator("--reply-delay", "40", "--speed", "40000")
        device = self.bench.server(sim, RefreshPeriod=0).proxy()
        self.assertEqual(device.state(), tango.DevState.ON, device.status())
        for wavelength in (532.0, 800.0, 250.5):
            device.write_attribute("Wavelength", wavelength)
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            self.assertEqual(device.Position, TO_POSITION(wavelength, TABLE))
            self.assertEqual(device.Wavelength, TO_WAVELENGTH(TO_POSITION(wavelength, TABLE), TABLE))
        device.write_attribute("Position", 20000)
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        self.assertEqual(device.Position, 20000)
        asked = wavelength_move(532.0) + wavelength_move(800.0) + wavelength_move(250.5) + ["LA20000", "M"]
        self.assertEqual(unasked(sim.commands(), asked), [])

    def test_noise_during_the_device_data_read(self) -> None:
        # Replies at 9600 baud and a stray byte every 400 ms: every listing
        # (0.7 s) is broken into. The device reads it until two reads agree,
        # and says that noise spoils it when none do; never ON with a table
        # that is not the controller's.
        sim = self.bench.simulator("--noise", "400")
        device = self.bench.server(sim).proxy()
        if device.state() == tango.DevState.ON:
            self.assertEqual(list(device.CalibrationTable), TABLE)
            self.assertEqual(device.Identifier, 65610042)
        else:
            self.assertEqual(device.state(), tango.DevState.FAULT)
            self.assertRegex(device.status(), r"did not read the same twice in 3 reads \(ZARN_GetDeviceData "
                                              r"answered -?\d, -?\d, -?\d\): noise on the line")
        print(f"\nnoise: the device data read under noise ended {device.state()}", flush=True)
        self.assertEqual(moves(sim.commands()), [])

    def test_noise_during_moves_and_refreshes(self) -> None:
        # A stray byte every 250 ms with replies sent at once: it lands in
        # front of a reply now and then, which then reads as position 0 or a
        # wrong status. (More often, and no reply falls quiet for the
        # library's two 100 ms looks: each query then lasts its full minute.)
        sim = self.bench.simulator("--instant", "--noise", "250", "--speed", "100000")
        device = self.bench.server(sim, RefreshPeriod=100).proxy()
        self.assertEqual(device.state(), tango.DevState.ON, device.status())
        self.assertEqual(list(device.CalibrationTable), TABLE)
        positions: List[int] = []

        def received(event: tango.EventData) -> None:
            if not event.err and event.attr_value.quality == tango.AttrQuality.ATTR_VALID:
                positions.append(event.attr_value.value)

        subscribe(device, "Position", received)
        outcomes = []
        for target in (30000, 70000, 45000, 90000):
            device.write_attribute("Position", target)
            state = wait_idle(device)
            if state == tango.DevState.FAULT:
                # Said as the read-back check says it, never ON at a wrong place.
                self.assertRegex(device.status(), r"the move to position \d+ ended at position|did not end")
                outcomes.append("FAULT")
                device.Init()
                self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
                continue
            self.assertEqual(state, tango.DevState.ON)
            self.assertEqual(device.Position, target)
            outcomes.append("ON")
            # Idle for a while, read every 100 ms through the noise: the
            # position published stays the one read back.
            del positions[:]
            time.sleep(2)
            self.assertEqual(set(positions) - {target}, set(), f"after the move to {target}")
            self.assertEqual(device.Position, target)
        print(f"\nnoise: moves ended {outcomes}", flush=True)
        self.assertIn("ON", outcomes)

    def test_an_idle_position_that_changes_is_read_again(self) -> None:
        # Every other position reply spoiled (as noise in front of it, or a
        # controller that did not answer, spoils it: 0): the idle device
        # reads again and keeps the position until two reads agree.
        sim = self.bench.simulator("--instant", "--speed", "100000")
        line = SpoilingLine(sim.port, os.path.join(self.bench.folder, "spoiling"), MisreportEveryOther())
        try:
            server = Server(self.bench.folder, {"SerialPort": line.link, "RefreshPeriod": 100})
            self.bench.servers.append(server)
            device = server.proxy()
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            device.write_attribute("Position", 30000)
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            positions: List[int] = []
            subscribe(device, "Position", lambda e: e.err or positions.append(e.attr_value.value))
            time.sleep(3)
            self.assertGreaterEqual(line.spoiled, 3)
            self.assertEqual(set(positions), {30000})
        finally:
            for server in self.bench.servers:
                server.stop()
            line.close()


class SpoilingLine:
    """A pseudo-terminal between the server and zarnex-sim that passes
    everything through, except the replies to position queries, which
    `spoil` may change: spoil(reply position, moved yet) gives the position
    sent on, or None to pass it unchanged."""

    def __init__(self, sim_port: str, link: str, spoil) -> None:
        self.spoil = spoil
        self.spoiled = 0
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.link = link
        os.symlink(os.ttyname(self.slave), link)
        self.sim = os.open(sim_port, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.sim)
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self) -> None:
        moved = False
        asked_position = False
        line = b""
        while True:
            ready, _, _ = select.select([self.master, self.sim, self.stop_read], [], [])
            if self.stop_read in ready:
                return
            if self.master in ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b""
                line += data
                while b"\r" in line:
                    command, line = line.split(b"\r", 1)
                    moved = moved or command == b"M"
                    asked_position = command.endswith(b"POS")
                os.write(self.sim, data)
            if self.sim in ready:
                reply = os.read(self.sim, 4096)
                if asked_position and reply.strip().lstrip(b"-").isdigit():
                    asked_position = False
                    sent = self.spoil(int(reply.strip()), moved)
                    if sent is not None:
                        reply = b"%d\r\n" % sent
                        self.spoiled += 1
                os.write(self.master, reply)

    def close(self) -> None:
        os.write(self.stop_write, b"x")
        self.thread.join()
        for fd in (self.master, self.slave, self.sim, self.stop_read, self.stop_write):
            os.close(fd)
        os.unlink(self.link)


class MisreportEveryOther:
    """After the first move, every other position reply reads 0."""

    def __init__(self) -> None:
        self.count = 0

    def __call__(self, position: int, moved: bool):
        if not moved:
            return None
        self.count += 1
        return 0 if self.count % 2 == 0 else None


class DeadLine(unittest.TestCase):
    def setUp(self) -> None:
        self.bench = Bench()

    def tearDown(self) -> None:
        self.bench.close()

    def assert_fault(self, device: tango.DeviceProxy, port: str, *patterns: str) -> None:
        wait_until(lambda: device.state() not in (tango.DevState.INIT, tango.DevState.MOVING, tango.DevState.ON),
                   60, f"a FAULT; now {device.state()}: {device.status()}")
        self.assertEqual(device.state(), tango.DevState.FAULT, device.status())
        status = device.status()
        self.assertIn(f"FAULT on {port} (node 1)", status)
        for pattern in patterns:
            self.assertRegex(status, pattern)
        for name in ("Position", "Wavelength"):
            self.assertEqual(device.read_attribute(name).quality, tango.AttrQuality.ATTR_INVALID)

    def assert_init_back_to_on(self, device: tango.DeviceProxy, server_pid: int, old_port: str) -> None:
        # In FAULT the server holds no descriptor to the port it had, so
        # another program (or the next Init) can have it.
        held = []
        for fd in os.listdir(f"/proc/{server_pid}/fd"):
            try:
                held.append(os.readlink(f"/proc/{server_pid}/fd/{fd}"))
            except OSError:
                pass
        self.assertNotIn(old_port, held)
        device.Init()
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        self.assertEqual(device.Identifier, 65610042)

    def test_hung_up_line_during_each_request(self) -> None:
        # (request, command lines the simulator takes before it stops
        # answering and hangs up, the words of the Status)
        cases = [
            ("idle", OPEN_LINES + 2, ["the line is gone"]),
            ("wavelength", OPEN_LINES + 3, [r"the line is gone while moving to 600\.0 nm"]),
            ("position", OPEN_LINES + 3, ["the line is gone while waiting for the move to position 40000"]),
            # The homing start taken, its first status query not: a run never
            # seen active proves nothing, or the hang-up is seen first.
            ("home", OPEN_LINES + 1,
             ["never reported a homing run|the line is gone while waiting for the homing run"]),
        ]
        for request, lines, words in cases:
            with self.subTest(request=request):
                sim = self.bench.simulator("--hangup-after", str(lines), "--speed", "20000", link=f"port-{request}")
                server = self.bench.server(sim, RefreshPeriod=0 if request != "idle" else 200)
                device = server.proxy()
                self.assertEqual(device.state(), tango.DevState.ON, device.status())
                if request == "wavelength":
                    device.write_attribute("Wavelength", 600.0)
                elif request == "position":
                    device.write_attribute("Position", 40000)
                elif request == "home":
                    device.Home()
                sim.process.wait(timeout=60)
                self.assert_fault(device, sim.link, *words)
                # The controller's line back (a new adapter, a new simulator on
                # the same path): Init opens it again.
                self.bench.simulator("--instant", link=f"port-{request}")
                self.assert_init_back_to_on(device, server.process.pid, sim.port)

    def test_simulator_ended(self) -> None:
        sim = self.bench.simulator("--instant")
        server = self.bench.server(sim, RefreshPeriod=0)
        device = server.proxy()
        events = []
        subscribe(device, "State", lambda e: events.append(None if e.err else e.attr_value.value))
        sim.stop()
        # Idle and reading nothing (RefreshPeriod 0): the hang-up is seen on
        # the descriptor, with no query sent.
        self.assert_fault(device, sim.link, "the line is gone", "hung up")
        wait_until(lambda: tango.DevState.FAULT in events, 10, "the FAULT event")
        self.bench.simulator("--instant")
        self.assert_init_back_to_on(device, server.process.pid, sim.port)

    def test_a_controller_that_falls_silent(self) -> None:
        # The controller stops answering with its line still there (the
        # simulator stopped with SIGSTOP: the pseudo-terminal stays open, and
        # nothing answers). The library's queries then answer 0 as if read,
        # and the same 0 twice: idle or during a move, the device goes to
        # FAULT saying that the controller does not answer, long before
        # MoveTimeout, and never reads 0 as the position.
        cases = [
            ("idle", None, "no answer from the controller while reading the position"),
            ("position", lambda device: device.write_attribute("Position", 90000),
             "no answer from the controller while waiting for the move to position 90000; .*may still"),
        ]
        for request, start, words in cases:
            with self.subTest(request=request):
                sim = self.bench.simulator("--instant", "--speed", "10000", link=f"silent-{request}")
                device = self.bench.server(sim, RefreshPeriod=200 if start is None else 0).proxy()
                device.write_attribute("Position", 30000)
                self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
                if start is not None:
                    start(device)
                    time.sleep(1)
                os.kill(sim.process.pid, signal.SIGSTOP)
                try:
                    self.assert_fault(device, sim.link, words)
                finally:
                    os.kill(sim.process.pid, signal.SIGCONT)

    def test_move_timeout(self) -> None:
        # Moves that stall short of their target and never report it reached.
        cases = [
            (lambda device: device.write_attribute("Wavelength", 700.0),
             ["ZARN_SetWavelength did not end within MoveTimeout, 2 s", "let go of the line", "no stop command"]),
            (lambda device: device.write_attribute("Position", 15000),
             ["the move to position 15000 did not end within MoveTimeout, 2 s", "no stop command"]),
        ]
        for request, words in cases:
            with self.subTest(words=words):
                sim = self.bench.simulator("--instant", "--never-reach", "--speed", "100000",
                                           link=f"port{len(self.bench.simulators)}")
                server = self.bench.server(sim, MoveTimeout=2, RefreshPeriod=0)
                device = server.proxy()
                request(device)
                self.assertEqual(device.state(), tango.DevState.MOVING)
                # Reads answer throughout the wait.
                self.assertEqual(device.read_attribute("Position").quality, tango.AttrQuality.ATTR_CHANGING)
                self.assert_fault(device, sim.link, *words)
                # The controller still does not report the move ended: Init
                # finds it running, and waits for it as long as MoveTimeout.
                device.Init()
                wait_until(lambda: device.state() != tango.DevState.INIT, 30, "the open's end")
                self.assertEqual(device.state(), tango.DevState.MOVING, device.status())
                self.assertIn("a move started before this server ran", device.status())
                self.assert_fault(device, sim.link, "the move started before this server ran did not end within "
                                                    "MoveTimeout, 2 s")

    def test_a_position_read_back_that_is_not_the_target(self) -> None:
        sim = self.bench.simulator("--instant", "--speed", "100000")
        # A motor that stopped 7 steps beyond where the controller says it
        # reached: every position read back after the first move is off.
        line = SpoilingLine(sim.port, os.path.join(self.bench.folder, "misreporting"),
                            lambda position, moved: position + 7 if moved else None)
        try:
            server = Server(self.bench.folder, {"SerialPort": line.link, "RefreshPeriod": 0})
            self.bench.servers.append(server)
            device = server.proxy()
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            target = TO_POSITION(500.0, TABLE)
            device.write_attribute("Wavelength", 500.0)
            self.assert_fault(device, line.link,
                              rf"the move to 500\.0 nm ended at position {target + 7}, not the target {target}")
            device.Init()
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            device.write_attribute("Position", 30000)
            self.assert_fault(device, line.link, "the move to position 30000 ended at position 30007")
        finally:
            for server in self.bench.servers:
                server.stop()
            line.close()


if __name__ == "__main__":
    unittest.main()
