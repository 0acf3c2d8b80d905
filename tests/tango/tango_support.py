"""The ZarnexMonochromator server as its tests run it: a zarnex-sim of the test's
own with its trace kept, and the server in Tango's file-database mode on a
loopback port of its own, so that tests run side by side. The build tells
where things are through the environment: ZARNEX_SIM (zarnex-sim) and
ZARNEX_TANGO_SERVER (ZarnexMonochromator)."""

from __future__ import annotations

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from typing import Callable, Dict, List, Optional, Sequence

import tango

DEVICE = "test/zarnex/1"
INSTANCE = "test"
# The commands that only read: the open's device data and status, the
# refresh, and the polls of a move.
QUERIES = {"VER", "GPROGSEQ", "POS", "GST", "GAST"}


def environment_path(name: str) -> str:
    path = os.environ.get(name)
    if not path:
        raise RuntimeError(f"{name} is not set: run the tests through ctest")
    return path


def free_port() -> int:
    """A loopback TCP port that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(check: Callable[[], bool], timeout: float, what: str, pause: float = 0.05) -> None:
    """Polls `check` until it holds; fails with `what` after `timeout` s (a
    bound on a hang, not a judgement of speed)."""
    deadline = time.monotonic() + timeout
    while not check():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout} s: {what}")
        time.sleep(pause)


class Simulator:
    """zarnex-sim with `options`, linked at `link` (its device path is
    `port`), every command and reply traced into a file of its own."""

    def __init__(self, folder: str, *options: str, link: str = "port") -> None:
        self.link = os.path.join(folder, link)
        self.trace_file = os.path.join(folder, f"{link}-trace-{time.monotonic_ns()}.txt")
        self._trace = open(self.trace_file, "w")
        self.process = subprocess.Popen([environment_path("ZARNEX_SIM"), "--link", self.link, "--trace", *options],
                                        stdout=subprocess.PIPE, stderr=self._trace, stdin=subprocess.DEVNULL,
                                        text=True)
        assert self.process.stdout is not None
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            self.stop()
            raise RuntimeError(f"zarnex-sim did not start: {options}")

    def commands(self) -> List[str]:
        """Every command line the simulator was sent, its node number left off
        ("LA30000", "M", "GST"), in order."""
        with open(self.trace_file) as trace:
            return [re.sub(r"^\d+", "", line) for line in re.findall(r"\] <- (.*?)\\r$", trace.read(), re.M)]

    def trace(self) -> str:
        with open(self.trace_file) as trace:
            return trace.read()

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        if self.process.stdout is not None:
            self.process.stdout.close()
        self._trace.close()


def moves(commands: List[str]) -> List[str]:
    """The commands that move the motor or load a target: LA..., M, GOHOSEQ."""
    return [c for c in commands if c not in QUERIES]


def unasked(commands: List[str], asked: List[str]) -> List[str]:
    """The commands beyond the queries that `asked` does not call for, in
    order: `asked` is the moving commands the sequence should have sent
    (["LA30000", "M"] for a raw move to 30000). Empty when the trace holds
    exactly those, in that order, and queries."""
    sent = moves(commands)
    return [] if sent == asked else sent


class Server:
    """ZarnexMonochromator INSTANCE -file=DB -ORBendPoint giop:tcp:127.0.0.1:PORT
    [ARGUMENT...] with the device's `properties`, and proxies to its device."""

    def __init__(self, folder: str, properties: Dict[str, object], port: Optional[int] = None,
                 wait_ready: bool = True, arguments: Sequence[str] = ()) -> None:
        self.folder = folder
        self.port = port or free_port()
        self.database = os.path.join(folder, "zarnex.db")
        self.properties = properties
        self.arguments = list(arguments)
        self.log = os.path.join(folder, f"server-{self.port}-{time.monotonic_ns()}.log")
        self.process: Optional[subprocess.Popen] = None
        self.start(wait_ready)

    def write_database(self) -> None:
        lines = [f'ZarnexMonochromator/{INSTANCE}/DEVICE/ZarnexMonochromator: "{DEVICE}"']
        lines += [f"{DEVICE}->{name}: {value}" for name, value in self.properties.items()]
        with open(self.database, "w") as database:
            database.write("\n".join(lines) + "\n")

    def start(self, wait_ready: bool = True) -> None:
        self.write_database()
        self._log = open(self.log, "w")
        # Without a controlling terminal, as a service runs it.
        self.process = subprocess.Popen(
            [environment_path("ZARNEX_TANGO_SERVER"), INSTANCE, f"-file={self.database}",
             "-ORBendPoint", f"giop:tcp:127.0.0.1:{self.port}", *self.arguments],
            stdout=self._log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        if wait_ready:
            wait_until(lambda: "Ready to accept request" in self.output() or self.process.poll() is not None, 30,
                       "the server says it is ready")
            if self.process.poll() is not None:
                raise AssertionError(f"the server ended with {self.process.returncode}:\n{self.output()}")

    def output(self) -> str:
        with open(self.log, errors="replace") as log:
            return log.read()

    @property
    def name(self) -> str:
        return f"tango://127.0.0.1:{self.port}/{DEVICE}#dbase=no"

    def proxy(self) -> tango.DeviceProxy:
        return tango.DeviceProxy(self.name)

    def stop(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise AssertionError("the server did not end on SIGTERM")
        self._log.close()


# Proxies with subscriptions and their callbacks, kept until the process
# ends: PyTango 9.3 can crash when such a proxy is destroyed (or an event
# unsubscribed) while its events still arrive. run_tests.py ends the process
# without finalizing them.
_SUBSCRIBED: List[object] = []


def subscribe(device: tango.DeviceProxy, attribute: str, callback: Callable[[tango.EventData], None]) -> int:
    """A change-event subscription to `attribute`, with no polling set up on
    the server (it pushes the events itself)."""
    _SUBSCRIBED.append((device, callback))
    return device.subscribe_event(attribute, tango.EventType.CHANGE_EVENT, callback)


def wait_state(device: tango.DeviceProxy, state: tango.DevState, timeout: float = 60) -> None:
    wait_until(lambda: device.state() == state, timeout, f"state {state}, now {device.state()}: {device.status()}")


def wait_idle(device: tango.DeviceProxy, timeout: float = 60) -> tango.DevState:
    """Waits until the device is neither INIT nor MOVING; answers the state."""
    wait_until(lambda: device.state() not in (tango.DevState.INIT, tango.DevState.MOVING), timeout,
               f"the end of {device.state()}: {device.status()}")
    return device.state()


class Bench:
    """A scratch folder, and a simulator and a server in it, stopped at the
    end; the test case's own."""

    def __init__(self) -> None:
        self.folder = tempfile.mkdtemp(prefix="zarnex-tango.")
        self.simulators: List[Simulator] = []
        self.servers: List[Server] = []

    def simulator(self, *options: str, link: str = "port") -> Simulator:
        sim = Simulator(self.folder, *options, link=link)
        self.simulators.append(sim)
        return sim

    def server(self, sim: Optional[Simulator], wait_on: bool = True, arguments: Sequence[str] = (),
               **properties: object) -> Server:
        settings: Dict[str, object] = {"SerialPort": sim.link if sim else os.path.join(self.folder, "none")}
        settings.update(properties)
        server = Server(self.folder, settings, arguments=arguments)
        self.servers.append(server)
        if wait_on:
            wait_idle(server.proxy())
        return server

    def close(self) -> None:
        for server in self.servers:
            server.stop()
        for sim in self.simulators:
            sim.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def conversion_library():
    """The instrument's conversions through libzarnexconv (ZARNEXLIB names
    the folder of the built libraries), for the targets a move must reach."""
    from zarnexlib import position_to_wavelength, wavelength_to_position
    return wavelength_to_position, position_to_wavelength


def builtin_table() -> List[int]:
    """zarnex-sim's built-in table: entry k = 12000 + 1050 k + floor(5 k^2 / 2)."""
    return [12000 + 1050 * k + (5 * k * k) // 2 for k in range(81)]
