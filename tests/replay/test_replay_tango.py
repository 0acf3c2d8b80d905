"""Sessions of the Tango server, recorded by the simulator's own trace and
replayed against a new server: a noisy one, with the same states, statuses
and values as live and the noise bytes back where they were; and one whose
replaying server reads the idle position more or less often than the
recorded one did."""

from __future__ import annotations

import os
import time
import unittest
from typing import List, Tuple

import tango

from replay_support import Replay
from tango_support import Bench, Server, wait_idle

# Written in turn once the device is idle; each answers ON with the value
# read back, or FAULT with what happened.
WRITES = (("Position", 30000), ("Wavelength", 532.0), ("Position", 20000))


def read(device: tango.DeviceProxy, name: str) -> object:
    try:
        return device.read_attribute(name).value
    except tango.DevFailed as failed:
        return failed.args[0].desc


def session(device: tango.DeviceProxy, idle: float = 0.0) -> List[Tuple[object, ...]]:
    """The WRITES in turn, each `idle` seconds after the device is idle."""
    results: List[Tuple[object, ...]] = [("open", str(device.state()), device.status(), read(device, "Identifier"))]
    for name, value in WRITES:
        if device.state() != tango.DevState.ON:
            break
        time.sleep(idle)
        device.write_attribute(name, value)
        state = wait_idle(device)
        results.append((name, value, str(state), device.status(), read(device, "Position"),
                        read(device, "Wavelength")))
    return results


def noise_bytes(trace: str) -> List[str]:
    with open(trace) as lines:
        return [line.split("] ", 1)[1] for line in lines if "] ~> " in line]


def position_queries(trace: str) -> int:
    with open(trace) as lines:
        return sum(1 for line in lines if line.rstrip("\n").endswith("] <- 1POS\\r"))


class TangoReplay(unittest.TestCase):
    def setUp(self) -> None:
        self.bench = Bench()

    def tearDown(self) -> None:
        self.bench.close()

    def test_the_replayed_server_ends_as_the_live_one(self) -> None:
        # A stray byte every 1.3 s and every reply 60 ms late. No idle
        # refresh: the live server and the replayed one poll the line only
        # for what the session asks.
        sim = self.bench.simulator("--noise", "1300", "--reply-delay", "60", "--speed", "100000")
        live_server = self.bench.server(sim, RefreshPeriod=0)
        live = session(live_server.proxy())
        live_server.stop()  # closes the port, which ends the recorded session
        sim.stop()
        print(f"\nreplay: the live session: {live}", flush=True)
        recorded_noise = noise_bytes(sim.trace_file)
        self.assertNotEqual(recorded_noise, [], "the noise reached the server's line")

        own_trace = os.path.join(self.bench.folder, "replayed.trace")
        with Replay(sim.trace_file, link=sim.link, own_trace=own_trace) as replay:
            server = Server(self.bench.folder, {"SerialPort": sim.link, "RefreshPeriod": 0})
            self.bench.servers.append(server)
            device = server.proxy()
            wait_idle(device)
            replayed = session(device)
            server.stop()
            self.assertEqual(replay.wait(), 0, replay.errors())
        self.assertEqual(replayed, live)
        self.assertEqual(noise_bytes(own_trace), recorded_noise)

    def test_a_server_that_refreshes_more_or_less_often_follows_the_trace(self) -> None:
        # Recorded with the idle position read every 300 ms, and replayed
        # with it read twice as often and half as often: the polling drift
        # that a replay allows.
        sim = self.bench.simulator("--speed", "40000")
        live_server = self.bench.server(sim, RefreshPeriod=300)
        live = session(live_server.proxy(), idle=1.0)
        live_server.stop()
        sim.stop()
        recorded = position_queries(sim.trace_file)
        for period in (150, 700):
            own_trace = os.path.join(self.bench.folder, f"replayed-{period}.trace")
            with self.subTest(RefreshPeriod=period), Replay(sim.trace_file, link=sim.link,
                                                            own_trace=own_trace) as replay:
                server = Server(self.bench.folder, {"SerialPort": sim.link, "RefreshPeriod": period})
                self.bench.servers.append(server)
                device = server.proxy()
                wait_idle(device)
                replayed = session(device, idle=1.0)
                server.stop()
                self.assertEqual(replay.wait(), 0, replay.errors())
                self.assertEqual(replayed, live)
                # The drift did happen: more position reads than recorded, or fewer.
                replayed_queries = position_queries(own_trace)
                if period < 300:
                    self.assertGreater(replayed_queries, recorded)
                else:
                    self.assertLess(replayed_queries, recorded)


if __name__ == "__main__":
    unittest.main()
