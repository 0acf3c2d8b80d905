"""A noisy session of the Tango server, recorded by the simulator's own trace
and replayed against a new server: the same states, statuses and values as
live, with the noise bytes back where they were."""

from __future__ import annotations

import os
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


def session(device: tango.DeviceProxy) -> List[Tuple[object, ...]]:
    results: List[Tuple[object, ...]] = [("open", str(device.state()), device.status(), read(device, "Identifier"))]
    for name, value in WRITES:
        if device.state() != tango.DevState.ON:
            break
        device.write_attribute(name, value)
        state = wait_idle(device)
        results.append((name, value, str(state), device.status(), read(device, "Position"),
                        read(device, "Wavelength")))
    return results


def noise_bytes(trace: str) -> List[str]:
    with open(trace) as lines:
        return [line.split("] ", 1)[1] for line in lines if "] ~> " in line]


class NoisySessionReplay(unittest.TestCase):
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


if __name__ == "__main__":
    unittest.main()
