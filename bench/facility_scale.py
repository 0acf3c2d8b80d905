"""A facility at scale, as a benchmark: 16 instruments, each with a zarnex-sim
of its own, served by 4 ZarnexMonochromator processes (4 devices each) on 4
instrument hosts; 64 subscriber processes on 2 client hosts, each on the
State and Wavelength change and archive events of 4 instruments (one of
each server, so that every instrument has 16 of them) and reading their
Position at 10 Hz; and every instrument scanning the same 10 points at
once. The same scans run first through the library directly, on the
instrument hosts, all 16 at once. The hosts are network namespaces, made as
the facility test makes them (tests/facility: namespaces.py, hosts.py, and
its set-up of MariaDB and DataBaseds on a database host).

It judges nothing. It prints, for each instrument, the scan's time through
Tango over its time through the library directly, and the latency of the
Position reads (median and 99th percentile); then the worst of each, beside
the goals (a ratio of 1.01 at most, a 99th percentile under 5 ms), and what
the machine's memory held at the busiest moment. The last line is the row of
docs/performance.md. Sized for a machine with 2 cores and 24 GB.

    facility_scale.py --sim ZARNEX_SIM --server ZARNEX_MONOCHROMATOR --lib LIBRARY_FOLDER [--brief]

--brief runs 2 hosts of 2 instruments, 4 subscribers and 3 points, to keep
the benchmark working (what `make test` runs). Run with Debian's python3,
which has PyTango; it needs mariadb-server, tango-db and unprivileged user
namespaces (or root).
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
import traceback
from typing import Dict, List, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
FACILITY = os.path.join(SOURCE, "tests", "facility")
if FACILITY not in sys.path:
    sys.path.insert(0, FACILITY)

import namespaces  # noqa: E402
from checks import check  # noqa: E402
from facility import Facility  # noqa: E402
from hosts import stop  # noqa: E402
from layout import ADDRESSES, SCAN, SCAN_START, SERVER, SERVER_PORT, SPEED  # noqa: E402

BRIEF = "ZARNEX_SCALE_BRIEF"
READ_RATE_HZ = 10.0
RATIO_GOAL = 1.01
P99_GOAL_MS = 5.0


class Scale:
    """How big the facility is."""

    def __init__(self, brief: bool) -> None:
        self.servers = 2 if brief else 4
        self.devices_per_server = 2 if brief else 4
        self.clients = 1 if brief else 2
        self.subscribers = 4 if brief else 64
        self.points = SCAN[:3] if brief else SCAN
        self.brief = brief

    def addresses(self) -> Dict[str, str]:
        addresses = {"db": ADDRESSES["db"]}
        addresses.update({self.host(s): f"192.0.2.{31 + s}" for s in range(self.servers)})
        addresses.update({self.client(c): f"192.0.2.{41 + c}" for c in range(self.clients)})
        return addresses

    @staticmethod
    def host(server: int) -> str:
        return f"inst{server + 1}"

    @staticmethod
    def client(number: int) -> str:
        return f"client{number + 1}"

    @staticmethod
    def device(server: int, member: int) -> str:
        return f"lab/mono{server + 1}/{member + 1}"

    def devices(self) -> List[Tuple[int, int, str]]:
        return [(s, m, self.device(s, m)) for s in range(self.servers) for m in range(self.devices_per_server)]

    def watched_by(self, subscriber: int) -> List[str]:
        """The instruments subscriber `subscriber` watches: one of each server."""
        member = subscriber % self.devices_per_server
        return [self.device(s, member) for s in range(self.servers)]


def memory_in_use_mb() -> float:
    """The resident memory of every process of the benchmark's PID namespace
    (shared pages counted once in each process that maps them, so rather
    more than the machine gives them)."""
    total_kb = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total_kb += int(line.split()[1])
        except OSError:
            pass
    return total_kb / 1024


def cpu_seconds() -> float:
    """The CPU time (user and system) spent so far by the processes of the
    benchmark's PID namespace that are alive now."""
    ticks = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def percentile(values: List[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


def run(facility: Facility, scale: Scale) -> List[str]:
    """The benchmark proper, on the facility's hosts once the database is
    up: answers the lines to print."""
    devices = scale.devices()
    addresses = scale.addresses()
    admin = facility.hosts["db"]
    for s in range(scale.servers):
        names = [name for server, _, name in devices if server == s]
        admin.run(["tango_admin", "--add-server", f"{SERVER}/{scale.host(s)}", SERVER, ",".join(names)],
                  env=facility.env)
    ports: Dict[str, str] = {}
    sims = []
    for s, m, name in devices:
        host = scale.host(s)
        folder = os.path.join(facility.folder, host)
        os.makedirs(folder, exist_ok=True)
        ports[name] = os.path.join(folder, f"ttyUSB{m}")
        sim = facility.hosts[host].start([facility.sim, "--link", ports[name], "--speed", SPEED], f"sim-{host}-{m}.log",
                                         env=facility.env, stdout=subprocess.PIPE)
        assert sim.stdout is not None
        check(bool(sim.stdout.readline().strip()), f"zarnex-sim {name} did not start")
        sims.append(sim)
        admin.run(["tango_admin", "--add-property", name, "SerialPort", ports[name]], env=facility.env)

    # The scans through the library directly, all at once, before the
    # servers hold the lines.
    direct_runs = {name: facility.hosts[scale.host(s)].start(
        [sys.executable, os.path.join(FACILITY, "direct_scan.py"), ports[name], str(SCAN_START),
         *[str(p) for p in scale.points]], f"direct-{s}-{m}.log", env=facility.env, stdout=subprocess.PIPE)
        for s, m, name in devices}
    direct: Dict[str, float] = {}
    for name, process in direct_runs.items():
        output, _ = process.communicate(timeout=300)
        check(process.returncode == 0, f"the direct scan of {name} failed")
        result = json.loads(output)
        check(result["wavelengths"] == scale.points, f"the direct scan of {name} read back {result['wavelengths']}")
        direct[name] = result["seconds"]

    for s in range(scale.servers):
        host = scale.host(s)
        facility.hosts[host].start([facility.server, host, "-ORBendPoint", f"giop:tcp:{addresses[host]}:{SERVER_PORT}"],
                                   f"server-{host}.log", env=facility.env)
    operator = facility.agent(scale.client(0), None)
    for _, _, name in devices:
        ended = operator.ok("wait", name=name, until=["ON", "FAULT"], timeout=120)
        check(ended["state"] == "ON", f"{name} started {ended}: {operator.ok('status', name=name)}")
    operator.ok("together", moves={name: SCAN_START for _, _, name in devices})

    subscribers = [facility.hosts[scale.client(i % scale.clients)].start(
        [sys.executable, os.path.join(FACILITY, "subscriber.py"), str(READ_RATE_HZ), "--archive",
         *scale.watched_by(i)], f"subscriber-{i}.log", env=facility.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        for i in range(scale.subscribers)]
    facility.subscribers_ready(subscribers)

    memory_before = memory_in_use_mb()
    driver = facility.hosts[scale.client(0)].start(
        [sys.executable, os.path.join(HERE, "scale_scan.py"), ",".join(str(p) for p in scale.points),
         *[name for _, _, name in devices]], "scan.log", env=facility.env, stdout=subprocess.PIPE)
    busiest = memory_before
    cpu_start, began = cpu_seconds(), time.monotonic()
    cpu_end, ended = cpu_start, began
    while driver.poll() is None:
        busiest = max(busiest, memory_in_use_mb())
        # The last look while the driver still runs, so that its own time counts.
        cpu_end, ended = cpu_seconds(), time.monotonic()
        time.sleep(1)
    cores_busy = (cpu_end - cpu_start) / max(ended - began, 1e-9)
    assert driver.stdout is not None
    scans = json.loads(driver.stdout.read())
    for name, result in scans.items():
        check("error" not in result, f"the scan of {name} through Tango failed: {result.get('error')}")

    reports = facility.subscriber_reports(subscribers)
    operator.close()
    for sim in sims:
        stop(sim)
    return figures(scale, devices, direct, scans, reports, memory_before, busiest, cores_busy)


def figures(scale: Scale, devices, direct: Dict[str, float], scans: Dict[str, dict], reports: List[dict],
            memory_before: float, busiest: float, cores_busy: float) -> List[str]:
    states = ["ON"] + ["MOVING", "ON"] * len(scale.points)
    latencies: Dict[str, List[float]] = {name: [] for _, _, name in devices}
    missed: List[str] = []
    read_errors = 0
    event_errors = 0
    for i, report in enumerate(reports):
        read_errors += len(report["read_errors"])
        event_errors += len(report["event_errors"])
        for name, values in report["latencies_ms"].items():
            latencies[name] += values
        for kind, seen in report["states"].items():
            for name, passed in seen.items():
                if passed != states:
                    missed.append(f"subscriber {i} {kind} {name}")
    lines = [f"{'instrument':<14} {'direct s':>9} {'Tango s':>9} {'ratio':>7} {'reads':>7} {'median ms':>10} "
             f"{'p99 ms':>8}"]
    ratios = []
    p99s = []
    for _, _, name in devices:
        ratio = scans[name]["seconds"] / direct[name]
        p99 = percentile(latencies[name], 99)
        ratios.append(ratio)
        p99s.append(p99)
        lines.append(f"{name:<14} {direct[name]:9.2f} {scans[name]['seconds']:9.2f} {ratio:7.4f} "
                     f"{len(latencies[name]):7d} {statistics.median(latencies[name]):10.2f} {p99:8.2f}")
    everything = [v for values in latencies.values() for v in values]
    lines.append(f"worst ratio {max(ratios):.4f} (goal {RATIO_GOAL} at most: {'met' if max(ratios) <= RATIO_GOAL else 'not met'}); "
                 f"worst 99th percentile {max(p99s):.2f} ms (goal under {P99_GOAL_MS:g} ms: "
                 f"{'met' if max(p99s) < P99_GOAL_MS else 'not met'}); {len(everything)} reads, {read_errors} failed; "
                 f"{event_errors} event errors; every subscriber saw every MOVING and ON of its instruments: "
                 f"{'yes' if not missed else 'no, ' + ', '.join(missed[:5])}")
    lines.append(f"resident memory of the benchmark's processes: {memory_before / 1024:.1f} GB with everything "
                 f"started, {busiest / 1024:.1f} GB at the scan's busiest moment; their CPU during the scan "
                 f"{cores_busy:.2f} cores' worth (on {len(os.sched_getaffinity(0))} cores allowed)")
    size = (f"{len(devices)} instruments, {scale.servers} servers, {scale.subscribers} subscribers at "
            f"{READ_RATE_HZ:g} Hz, {len(scale.points)}-point scans at once")
    lines.append(f"| facility  | {size} | ratio median {statistics.median(ratios):.4f}, worst {max(ratios):.4f}; Position "
                 f"reads median {statistics.median(everything):.2f} ms, 99th percentile {percentile(everything, 99):.2f} "
                 f"ms, worst instrument's {max(p99s):.2f} ms; {read_errors} errors | the same scans through the library "
                 f"directly | {max(ratios):.4f} | ratio <= {RATIO_GOAL}, p99 < {P99_GOAL_MS:g} ms |  |")
    return lines


def inside(outer_folder: str) -> int:
    """As PID 1 of the namespaces that namespaces.outer made."""
    os.environ["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin"
    scale = Scale(os.environ.get(BRIEF) == "1")
    folder = namespaces.own_folder(outer_folder)
    facility = Facility(folder)
    status = 1
    lines: List[str] = []
    try:
        facility.set_up_hosts(scale.addresses())
        namespaces.record(outer_folder, facility.namespaces())
        facility.set_up_database()
        lines = run(facility, scale)
        status = 0
    except AssertionError as failure:
        print(f"facility_scale.py: {failure}", file=sys.stderr, flush=True)
    except Exception:
        traceback.print_exc()
    finally:
        problems = facility.close()
        left = namespaces.leftover_processes()
        if left:
            problems.append(f"processes left: {left}")
        for problem in problems:
            print(f"facility_scale.py: {problem}", file=sys.stderr, flush=True)
            status = 1
    for line in lines:
        print(line, flush=True)
    return status


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", required=True, help="zarnex-sim")
    parser.add_argument("--server", required=True, help="ZarnexMonochromator")
    parser.add_argument("--lib", required=True, help="the folder of the built libzarnexlib and libzarnexconv")
    parser.add_argument("--brief", action="store_true", help="a small facility and a short scan (make test)")
    arguments = parser.parse_args()
    os.environ.update(ZARNEX_SIM=os.path.abspath(arguments.sim), ZARNEX_TANGO_SERVER=os.path.abspath(arguments.server),
                      ZARNEXLIB=os.path.abspath(arguments.lib), ZARNEX_SOURCE=SOURCE, PYTHONDONTWRITEBYTECODE="1")
    if arguments.brief:
        os.environ[BRIEF] = "1"
    return namespaces.outer(os.path.abspath(__file__))


if __name__ == "__main__":
    sys.exit(inside(os.environ[namespaces.INSIDE]) if os.environ.get(namespaces.INSIDE) else main())
