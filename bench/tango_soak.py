"""A long run of the ZarnexMonochromator server under the load a facility puts
on it: one client moving the instrument without a pause, reader threads
reading it, and subscriber processes receiving its events, for 30 minutes or
more. It judges nothing; it prints, over time, the server's resident memory,
its open descriptors and its threads, the moves, reads and events so far,
and every client that died, with how it died (and gdb's backtrace, with
--cores, where the process left a core). A subscriber that died is started
again, so that the load stays what it was.

    tango_soak.py --sim ZARNEX_SIM --server ZARNEX_MONOCHROMATOR [--minutes 30]
    tango_soak.py --against tangotest|pytango [--database private|file] [--minutes 30]

The server is registered in a Tango database of the run's own
(tango_database.py), as a facility runs it; `--database file` runs it in
Tango's file-database mode instead. `--against tangotest` runs the same
clients against Debian's TangoTest (tango-test; it needs a database), whose
events Tango's polling sends, and `--against pytango` against a PyTango
server of a few lines that pushes its own events, as ZarnexMonochromator
does (in both database modes): what a client library's fault looks like
when no code of this project is in the server.

Run with Debian's python3, which has PyTango. `make soak` runs the first
form.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Tuple

import tango

from tango_database import PrivateDatabase, free_port, stop

HERE = os.path.dirname(os.path.abspath(__file__))
TANGO_TESTS = os.path.join(HERE, "..", "tests", "tango")
TANGO_TEST_SERVER = "/usr/lib/tango/TangoTest"


# -- a subscriber process -----------------------------------------------------

def subscriber(name: str, subscriptions: List[Tuple[str, str]], beat_s: float) -> None:
    """The child: subscribes to each (attribute, event type) of `name`, says
    "ready", then every `beat_s` seconds one JSON line of what came, until
    "stop" on standard input, then its last line."""
    lock = threading.Lock()
    counts: Dict[str, int] = {}
    errors: List[str] = []
    refused: Dict[str, str] = {}

    def on_event(key: str, event: tango.EventData) -> None:
        with lock:
            if event.err:
                errors.append(f"{key}: {event.errors[0].reason}")
            else:
                counts[key] = counts.get(key, 0) + 1

    # The proxy and its subscriptions live until the process ends.
    device = tango.DeviceProxy(name)
    for attribute, kind in subscriptions:
        key = f"{attribute}/{kind}"
        try:
            device.subscribe_event(attribute, getattr(tango.EventType, kind),
                                   lambda event, k=key: on_event(k, event))
        except tango.DevFailed as error:
            refused[key] = error.args[0].reason
    print("ready", flush=True)

    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.readline(), stop.set()), daemon=True).start()

    def beat(last: bool) -> None:
        with lock:
            line = {"events": dict(counts), "event_errors": len(errors), "errors_seen": errors[-3:],
                    "refused": refused, "last": last}
        sys.stdout.write(json.dumps(line) + "\n")
        sys.stdout.flush()

    while not stop.wait(beat_s):
        beat(False)
    beat(True)
    # PyTango 9.3 can crash while it finalizes with events still arriving.
    os._exit(0)


# -- the soak's own side -------------------------------------------------------

@dataclass
class Child:
    index: int
    process: subprocess.Popen
    started: float
    last_line: dict = field(default_factory=dict)
    lines: int = 0


@dataclass
class Death:
    index: int
    at_s: float
    lived_s: float
    how: str
    last_line: dict
    backtrace: str = ""


class Target:
    """What the soak runs against: a server, its device, what the children
    subscribe to and what the readers read, and how the instrument is kept
    busy."""

    device: str
    folder: str
    subscriptions: List[Tuple[str, str]]
    reads: List[str]

    def pid(self) -> int:
        raise NotImplementedError

    def work(self, device: tango.DeviceProxy, rng: random.Random) -> str:
        raise NotImplementedError

    def close(self) -> None:
        raise NotImplementedError


class ZarnexTarget(Target):
    """ZarnexMonochromator on a zarnex-sim at its standard speed and pacing,
    registered in the database (or a file database)."""

    def __init__(self, sim: str, server: str, database: Optional[PrivateDatabase], folder: str) -> None:
        os.environ["ZARNEX_SIM"] = sim
        os.environ["ZARNEX_TANGO_SERVER"] = server
        from tango_support import Server, Simulator, builtin_table, wait_idle
        self.wait_idle = wait_idle
        self.table = builtin_table()
        self.folder = folder
        self.sim = Simulator(folder)
        self.server: Optional[Server] = None
        self.process: Optional[subprocess.Popen] = None
        if database is None:
            self.server = Server(folder, {"SerialPort": self.sim.link})
            self.device = self.server.name
        else:
            database.add_server("ZarnexMonochromator/soak", "ZarnexMonochromator", ["test/zarnex/soak"])
            database.put_property("test/zarnex/soak", "SerialPort", self.sim.link)
            self.process = start_server([server, "soak", "-ORBendPoint", f"giop:tcp:127.0.0.1:{free_port()}"],
                                        database, folder, "zarnex")
            self.device = database.name("test/zarnex/soak")
        from tango_support import wait_until
        wait_until(lambda: answers(self.device), 30, "the server answers")
        self.wait_idle(tango.DeviceProxy(self.device))
        self.subscriptions = [(attribute, kind)
                              for attribute in ("State", "Status", "Wavelength", "Position", "PositionReached",
                                                "HomingActive")
                              for kind in ("CHANGE_EVENT", "ARCHIVE_EVENT")]
        self.reads = ["State", "Wavelength", "Position"]

    def pid(self) -> int:
        process = self.server.process if self.server is not None else self.process
        assert process is not None
        return process.pid

    def work(self, device: tango.DeviceProxy, rng: random.Random) -> str:
        """One request and its wait: mostly wavelength moves, some raw moves
        inside the table, now and then the homing run or an Init."""
        draw = rng.random()
        if draw < 0.03:
            device.command_inout("Init")
            what = "Init"
        elif draw < 0.06:
            device.command_inout("Home")
            what = "Home"
        elif draw < 0.25:
            device.write_attribute("Position", rng.randint(self.table[0], self.table[-1]))
            what = "position move"
        else:
            device.write_attribute("Wavelength", round(rng.uniform(200.0, 1000.0), 1))
            what = "wavelength move"
        state = self.wait_idle(device, timeout=120)
        if state != tango.DevState.ON:
            raise RuntimeError(f"{what} ended {state}: {device.status()}")
        return what

    def close(self) -> None:
        if self.server is not None:
            self.server.stop()
        if self.process is not None:
            stop(self.process)
        self.sim.stop()


class TangoTestTarget(Target):
    """Debian's TangoTest (tango-test), which needs a database: its scalars
    polled by Tango, with change and archive events on every change."""

    def __init__(self, database: PrivateDatabase, folder: str) -> None:
        if not os.path.exists(TANGO_TEST_SERVER):
            raise SystemExit(f"{TANGO_TEST_SERVER} is missing: apt-get install tango-test")
        database.add_server("TangoTest/soak", "TangoTest", ["test/tangotest/soak"])
        self.process = start_server([TANGO_TEST_SERVER, "soak", "-ORBendPoint", f"giop:tcp:127.0.0.1:{free_port()}"],
                                    database, folder, "tangotest")
        self.device = database.name("test/tangotest/soak")
        from tango_support import wait_until
        wait_until(lambda: answers(self.device), 30, "TangoTest answers")
        proxy = tango.DeviceProxy(self.device)
        for attribute in ("double_scalar", "long_scalar", "short_scalar"):
            config = proxy.get_attribute_config(attribute)
            config.events.ch_event.abs_change = "0.0001"
            config.events.arch_event.archive_abs_change = "0.0001"
            proxy.set_attribute_config(config)
            proxy.poll_attribute(attribute, 100)
        proxy.poll_attribute("State", 100)
        proxy.poll_attribute("Status", 100)
        self.subscriptions = [(attribute, kind)
                              for attribute in ("State", "Status", "double_scalar", "long_scalar", "short_scalar")
                              for kind in ("CHANGE_EVENT", "ARCHIVE_EVENT")]
        self.reads = ["State", "double_scalar", "long_scalar"]

    def pid(self) -> int:
        return self.process.pid

    def work(self, device: tango.DeviceProxy, rng: random.Random) -> str:
        device.write_attribute("double_scalar", rng.uniform(-100.0, 100.0))
        device.write_attribute("long_scalar", rng.randint(-1000, 1000))
        time.sleep(2.5)
        return "writes"

    def close(self) -> None:
        stop(self.process)


class PyTangoTarget(Target):
    """A PyTango device server of a few lines (`pytango_server`), which
    pushes its own change and archive events as ZarnexMonochromator does: it
    runs in a file database too, where TangoTest does not start."""

    def __init__(self, database: Optional[PrivateDatabase], folder: str) -> None:
        port = free_port()
        command = [sys.executable, os.path.abspath(__file__), "--pytango-server", "soak", "-ORBendPoint",
                   f"giop:tcp:127.0.0.1:{port}"]
        if database is None:
            file_database = os.path.join(folder, "pytango.db")
            with open(file_database, "w") as db:
                db.write('tango_soak/soak/DEVICE/Pushing: "test/pushing/soak"\n')
            self.process = start_server(command + [f"-file={file_database}"], None, folder, "pytango")
            self.device = f"tango://127.0.0.1:{port}/test/pushing/soak#dbase=no"
        else:
            database.add_server("tango_soak/soak", "Pushing", ["test/pushing/soak"])
            self.process = start_server(command, database, folder, "pytango")
            self.device = database.name("test/pushing/soak")
        from tango_support import wait_until
        wait_until(lambda: answers(self.device), 30, "the PyTango server answers")
        self.subscriptions = [(attribute, kind) for attribute in ("State", "value")
                              for kind in ("CHANGE_EVENT", "ARCHIVE_EVENT")]
        self.reads = ["State", "value"]

    def pid(self) -> int:
        return self.process.pid

    def work(self, device: tango.DeviceProxy, rng: random.Random) -> str:
        device.write_attribute("value", rng.uniform(200.0, 1000.0))
        time.sleep(2.5)
        return "writes"

    def close(self) -> None:
        stop(self.process)


def pytango_server(args: List[str]) -> None:
    """The device server of PyTangoTarget: a write of `value` is a move of
    one second, MOVING then ON, each pushed as change and archive events."""
    from tango.server import Device, attribute, run

    class Pushing(Device):
        def init_device(self) -> None:
            Device.init_device(self)
            self._value = 0.0
            self.set_state(tango.DevState.ON)
            for name in ("State", "value"):
                self.set_change_event(name, True, False)
                self.set_archive_event(name, True, False)

        @attribute(dtype=float)
        def value(self) -> float:
            return self._value

        @value.write
        def value(self, target: float) -> None:
            self.set_state(tango.DevState.MOVING)
            self.push_change_event("State")
            self.push_archive_event("State")

            def end() -> None:
                time.sleep(1.0)
                with tango.AutoTangoMonitor(self):
                    self._value = target
                    self.set_state(tango.DevState.ON)
                    for push in (self.push_change_event, self.push_archive_event):
                        push("State")
                        push("value", target)
            threading.Thread(target=end, daemon=True).start()

    run([Pushing], args=["tango_soak.py", *args])


def answers(name: str) -> bool:
    try:
        tango.DeviceProxy(name).state()
        return True
    except tango.DevFailed:
        return False


def start_server(command: List[str], database: Optional[PrivateDatabase], folder: str,
                 log: str) -> subprocess.Popen:
    """A server process, its output in the folder's LOG.log, with the
    database's TANGO_HOST; without a controlling terminal, as a service."""
    env = database.env() if database is not None else dict(os.environ)
    output = open(os.path.join(folder, f"{log}.log"), "ab")
    process = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                               start_new_session=True)
    output.close()
    return process


def server_figures(pid: int) -> Tuple[float, int, int]:
    """The server's resident memory in MB, its open descriptors, its threads."""
    rss_kb = 0
    threads = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss_kb = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss_kb / 1024, len(os.listdir(f"/proc/{pid}/fd")), threads


def signal_name(returncode: int) -> str:
    if returncode < 0:
        try:
            return f"killed by {signal.Signals(-returncode).name}"
        except ValueError:
            return f"killed by signal {-returncode}"
    return f"ended with {returncode}"


def backtrace(folder: str, pid: int) -> str:
    """gdb's backtrace of every thread from the core that process `pid`
    left in `folder` (core_pattern "core" or "core.PID"), if any."""
    cores = [os.path.join(folder, name) for name in (f"core.{pid}", "core") if os.path.exists(os.path.join(folder, name))]
    if not cores or shutil.which("gdb") is None:
        return ""
    core = f"{cores[0]}.{pid}.kept" if cores[0].endswith("core") else cores[0]
    if core != cores[0]:
        os.rename(cores[0], core)
    result = subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt 20", sys.executable, core],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    return result.stdout[-6000:]


class Soak:
    def __init__(self, target: Target, arguments: argparse.Namespace) -> None:
        self.target = target
        self.arguments = arguments
        self.started = time.monotonic()
        self.lock = threading.Lock()
        self.children: List[Child] = []
        self.deaths: List[Death] = []
        self.stopping = threading.Event()
        self.moves: Dict[str, int] = {}
        self.move_failures: List[str] = []
        self.reads = 0
        self.read_errors: List[str] = []
        self.latencies_ms: List[float] = []
        self.samples: List[Tuple[float, float, int, int]] = []

    def elapsed(self) -> float:
        return time.monotonic() - self.started

    # The subscribers.
    def start_child(self, index: int) -> Child:
        def allow_core() -> None:
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

        subscriptions = ",".join(f"{a}:{k}" for a, k in self.target.subscriptions)
        process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--subscriber", self.target.device, "--subscriptions",
             subscriptions], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            cwd=self.target.folder, preexec_fn=allow_core if self.arguments.cores else None)
        assert process.stdout is not None
        said = process.stdout.readline().strip()
        child = Child(index, process, self.elapsed())
        if said != "ready":
            print(f"soak: subscriber {index} did not start ({said or 'no answer'})", file=sys.stderr, flush=True)
        threading.Thread(target=self.listen, args=(child,), daemon=True).start()
        return child

    def listen(self, child: Child) -> None:
        assert child.process.stdout is not None
        for line in child.process.stdout:
            try:
                child.last_line = json.loads(line)
                child.lines += 1
            except ValueError:
                pass

    def watch_children(self) -> None:
        while not self.stopping.wait(0.5):
            with self.lock:
                for slot, child in enumerate(self.children):
                    code = child.process.poll()
                    if code is None:
                        continue
                    now = self.elapsed()
                    death = Death(child.index, now, now - child.started, signal_name(code), child.last_line)
                    if self.arguments.cores:
                        death.backtrace = backtrace(self.target.folder, child.process.pid)
                    self.deaths.append(death)
                    print(f"soak: {now:7.0f} s  subscriber {child.index} {death.how} after {death.lived_s:.0f} s; "
                          f"its last report: {json.dumps(child.last_line)}", flush=True)
                    if death.backtrace:
                        print(death.backtrace, flush=True)
                    self.children[slot] = self.start_child(child.index)

    # The readers and the mover.
    def reader(self) -> None:
        device = tango.DeviceProxy(self.target.device)
        period = 1.0 / self.arguments.read_rate
        next_read = time.monotonic()
        while not self.stopping.is_set():
            began = time.monotonic()
            try:
                device.read_attributes(self.target.reads)
                elapsed = (time.monotonic() - began) * 1000
                with self.lock:
                    self.reads += 1
                    self.latencies_ms.append(elapsed)
            except tango.DevFailed as error:
                with self.lock:
                    self.read_errors.append(f"{self.elapsed():.0f} s: {error.args[0].reason} {error.args[0].desc}")
            next_read += period
            time.sleep(max(0.0, next_read - time.monotonic()))

    def mover(self) -> None:
        device = tango.DeviceProxy(self.target.device)
        rng = random.Random(26)
        while not self.stopping.is_set():
            try:
                what = self.target.work(device, rng)
                with self.lock:
                    self.moves[what] = self.moves.get(what, 0) + 1
            except (tango.DevFailed, RuntimeError) as error:
                text = error.args[0].desc if isinstance(error, tango.DevFailed) else str(error)
                with self.lock:
                    self.move_failures.append(f"{self.elapsed():.0f} s: {text}")
                print(f"soak: {self.elapsed():7.0f} s  the mover's request failed: {text}", flush=True)
                time.sleep(1)
                try:
                    device.command_inout("Init")
                except tango.DevFailed:
                    pass

    def sample(self) -> None:
        rss, fds, threads = server_figures(self.target.pid())
        with self.lock:
            self.samples.append((self.elapsed(), rss, fds, threads))
            events = sum(sum(child.last_line.get("events", {}).values()) for child in self.children)
            event_errors = sum(child.last_line.get("event_errors", 0) for child in self.children)
            alive = sum(1 for child in self.children if child.process.poll() is None)
            moves = sum(self.moves.values())
            print(f"soak: {self.elapsed():7.0f} s  server rss {rss:6.2f} MB  fds {fds:3d}  threads {threads:3d}  "
                  f"moves {moves:5d}  reads {self.reads:7d} ({len(self.read_errors)} failed)  events now "
                  f"{events:7d} ({event_errors} errors)  subscribers alive {alive}/{len(self.children)}  "
                  f"died {len(self.deaths)}", flush=True)

    def run(self) -> int:
        with self.lock:
            self.children = [self.start_child(i) for i in range(self.arguments.subscribers)]
        refused = {k: v for child in self.children for k, v in child.last_line.get("refused", {}).items()}
        threads = [threading.Thread(target=self.watch_children, daemon=True),
                   threading.Thread(target=self.mover, daemon=True)]
        threads += [threading.Thread(target=self.reader, daemon=True) for _ in range(self.arguments.readers)]
        for thread in threads:
            thread.start()
        self.sample()
        until = self.started + self.arguments.minutes * 60
        while time.monotonic() < until:
            time.sleep(min(self.arguments.sample_s, max(0.0, until - time.monotonic())))
            self.sample()
        self.stopping.set()
        for thread in threads:
            thread.join(timeout=150)
        with self.lock:
            for child in self.children:
                if child.process.poll() is None and child.process.stdin is not None:
                    child.process.stdin.write("stop\n")
                    child.process.stdin.flush()
            for child in self.children:
                try:
                    child.process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    child.process.kill()
            refused.update({k: v for child in self.children for k, v in child.last_line.get("refused", {}).items()})
        self.report(refused)
        return 0

    def report(self, refused: Dict[str, str]) -> None:
        first, last = self.samples[0], self.samples[-1]
        rss = [s[1] for s in self.samples]
        fds = [s[2] for s in self.samples]
        threads = [s[3] for s in self.samples]
        ordered = sorted(self.latencies_ms)
        p99 = ordered[min(len(ordered) - 1, int(0.99 * len(ordered)))] if ordered else float("nan")
        print(f"soak: over {last[0] / 60:.1f} min against {self.target.device}", flush=True)
        print(f"soak: the server's resident memory {first[1]:.2f} MB at the start, {min(rss):.2f} to {max(rss):.2f} "
              f"MB over the run, {last[1]:.2f} MB at the end; descriptors {min(fds)} to {max(fds)}; threads "
              f"{min(threads)} to {max(threads)}", flush=True)
        print(f"soak: requests {json.dumps(self.moves)}, {len(self.move_failures)} failed "
              f"{self.move_failures[:5]}", flush=True)
        if ordered:
            print(f"soak: {self.reads} reads by {self.arguments.readers} threads at {self.arguments.read_rate:g} Hz, "
                  f"median {statistics.median(ordered):.2f} ms, 99th percentile {p99:.2f} ms, longest "
                  f"{ordered[-1]:.2f} ms; {len(self.read_errors)} failed {self.read_errors[:5]}", flush=True)
        if refused:
            print(f"soak: subscriptions the server refused: {json.dumps(refused)}", flush=True)
        print(f"soak: {self.arguments.subscribers} subscriber processes, {len(self.deaths)} deaths"
              + "".join(f"\nsoak:   subscriber {d.index} {d.how} at {d.at_s:.0f} s, after {d.lived_s:.0f} s"
                        for d in self.deaths), flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", help="zarnex-sim")
    parser.add_argument("--server", help="ZarnexMonochromator")
    parser.add_argument("--against", choices=["zarnex", "tangotest", "pytango"], default="zarnex")
    parser.add_argument("--database", choices=["private", "file"], default="private",
                        help="a Tango database of the soak's own (MariaDB and DataBaseds on loopback), or Tango's "
                             "file-database mode")
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--subscribers", type=int, default=3, help="subscriber processes")
    parser.add_argument("--readers", type=int, default=10, help="reader threads in this process")
    parser.add_argument("--read-rate", type=float, default=20.0, help="reads a second per reader")
    parser.add_argument("--sample-s", type=float, default=60.0, help="seconds between the server's figures")
    parser.add_argument("--subscribe", help="ATTRIBUTE:EVENT_TYPE,... in place of every event the target may push "
                        "(State:CHANGE_EVENT,Wavelength:ARCHIVE_EVENT)")
    parser.add_argument("--cores", action="store_true",
                        help="let subscribers leave a core, and print gdb's backtrace of one that crashed")
    parser.add_argument("--subscriber", help=argparse.SUPPRESS)
    parser.add_argument("--subscriptions", help=argparse.SUPPRESS)
    parser.add_argument("--pytango-server", nargs=argparse.REMAINDER, help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.pytango_server is not None:
        pytango_server(arguments.pytango_server)
        return 0
    if arguments.subscriber:
        pairs = [tuple(item.split(":")) for item in arguments.subscriptions.split(",")]
        subscriber(arguments.subscriber, pairs, 10.0)
        return 0
    if arguments.against == "zarnex" and (not arguments.sim or not arguments.server):
        parser.error("--sim and --server name zarnex-sim and ZarnexMonochromator")
    if arguments.against == "tangotest" and arguments.database == "file":
        parser.error("TangoTest does not start in a file database (its pipe properties need a database)")
    sys.path.insert(0, TANGO_TESTS)
    folder = tempfile.mkdtemp(prefix="zarnex-soak.")
    database = PrivateDatabase(folder) if arguments.database == "private" else None
    target: Optional[Target] = None
    try:
        if arguments.against == "zarnex":
            target = ZarnexTarget(arguments.sim, arguments.server, database, folder)
        elif arguments.against == "tangotest":
            assert database is not None
            target = TangoTestTarget(database, folder)
        else:
            target = PyTangoTarget(database, folder)
        target.folder = folder
        if arguments.subscribe:
            target.subscriptions = [tuple(item.split(":")) for item in arguments.subscribe.split(",")]
        return Soak(target, arguments).run()
    finally:
        if target is not None:
            target.close()
        if database is not None:
            database.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
