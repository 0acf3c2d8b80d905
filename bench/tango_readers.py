"""Eight Tango clients reading the ZarnexMonochromator device at 20 Hz each
while it moves, and the latency of their reads beside a line query's floor.

    tango_readers.py --sim ZARNEX_SIM --server ZARNEX_MONOCHROMATOR [--brief]

Prints one row of docs/performance.md's table on standard output. The
measurement (`measure`) is what the Tango tests run too, briefly, with their
own simulator and server. Run with Debian's python3, which has PyTango.
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import threading
import time
from dataclasses import dataclass, field
from typing import List

import tango

# What one status query of the library takes at the least (GST, 255 ms) and
# a position query (250 ms): what a read would cost if it went to the line.
LINE_QUERY_FLOOR_MS = 250.0


@dataclass
class Readings:
    clients: int
    rate_hz: float
    latencies_ms: List[float] = field(default_factory=list)  # reads answered while the device was MOVING
    errors: List[str] = field(default_factory=list)
    reads: int = 0

    def median(self) -> float:
        return statistics.median(self.latencies_ms)

    def percentile(self, p: float) -> float:
        ordered = sorted(self.latencies_ms)
        return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]

    def summary(self) -> str:
        return (f"{self.clients} clients at {self.rate_hz:g} Hz during a move: median {self.median():.2f} ms, "
                f"95th percentile {self.percentile(95):.2f} ms, longest {max(self.latencies_ms):.2f} ms over "
                f"{len(self.latencies_ms)} reads while MOVING, {len(self.errors)} errors or time-outs "
                f"(a line query takes at least {LINE_QUERY_FLOOR_MS:g} ms)")


def measure(name: str, start_move, clients: int = 8, rate_hz: float = 20.0) -> Readings:
    """Starts `clients` threads, each with a DeviceProxy of its own to `name`,
    reading Wavelength and Position at `rate_hz`; calls `start_move` once they
    all read, and stops them when the device is no longer MOVING. Each read's
    latency is kept when the device answered Position as a value that is
    changing (ATTR_CHANGING: during the move)."""
    readings = Readings(clients, rate_hz)
    lock = threading.Lock()
    started = threading.Barrier(clients + 1)
    moving = threading.Event()
    done = threading.Event()

    def client() -> None:
        device = tango.DeviceProxy(name)
        device.set_timeout_millis(3000)  # the default: a read must never need more
        device.read_attribute("State")
        started.wait()
        period = 1.0 / rate_hz
        next_read = time.monotonic()
        while not done.is_set():
            began = time.monotonic()
            try:
                values = device.read_attributes(["Wavelength", "Position"])
                elapsed = (time.monotonic() - began) * 1000
                with lock:
                    readings.reads += 1
                    # Position: Wavelength at a position outside the table,
                    # where the move starts, is invalid.
                    if values[1].quality == tango.AttrQuality.ATTR_CHANGING:
                        readings.latencies_ms.append(elapsed)
                        moving.set()
            except tango.DevFailed as error:
                with lock:
                    readings.errors.append(error.args[0].desc)
            next_read += period
            time.sleep(max(0.0, next_read - time.monotonic()))

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    watcher = tango.DeviceProxy(name)
    started.wait()
    start_move(watcher)
    deadline = time.monotonic() + 120
    while watcher.state() == tango.DevState.MOVING and time.monotonic() < deadline:
        time.sleep(0.05)
    done.set()
    for thread in threads:
        thread.join()
    return readings


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", required=True, help="zarnex-sim")
    parser.add_argument("--server", required=True, help="ZarnexMonochromator")
    parser.add_argument("--brief", action="store_true", help="one short move (what make test runs)")
    arguments = parser.parse_args()
    os.environ["ZARNEX_SIM"] = arguments.sim
    os.environ["ZARNEX_TANGO_SERVER"] = arguments.server
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tango"))
    from tango_support import Bench, wait_idle

    bench = Bench()
    try:
        # The simulator's standard speed: 200 to 1000 nm takes about 5 s.
        speed = "200000" if arguments.brief else "20000"
        sim = bench.simulator("--speed", speed)
        server = bench.server(sim)
        # From 0, where the simulator starts, to the table's end.
        readings = measure(server.name, lambda device: device.write_attribute("Wavelength", 1000.0))
        state = wait_idle(server.proxy())
        if state != tango.DevState.ON or not readings.latencies_ms:
            print(f"the move did not run as it should: {state}, {len(readings.latencies_ms)} reads while moving",
                  file=sys.stderr)
            return 1
        ratio = readings.median() / LINE_QUERY_FLOOR_MS
        print("| Part      | Measurement                                                | Result | Floor / reference |"
              " Ratio |")
        print(f"| tango     | read of Wavelength and Position, {readings.clients} clients at "
              f"{readings.rate_hz:g} Hz during a move | median {readings.median():.2f} ms, 95th percentile "
              f"{readings.percentile(95):.2f} ms, {len(readings.latencies_ms)} reads, {len(readings.errors)} errors |"
              f" {LINE_QUERY_FLOOR_MS:g} ms, one line query | {ratio:.4f} |")
        return 1 if readings.errors else 0
    finally:
        bench.close()


if __name__ == "__main__":
    sys.exit(main())
