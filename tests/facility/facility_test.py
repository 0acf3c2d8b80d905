"""A control system in the small, set up as docs/tango-deployment.md says, on
hosts that the test makes itself (hosts.py):

- db (192.0.2.10): MariaDB in a data folder of its own, listening on the
  control network only, with a password made here; Debian's tango-db schema
  from its dbconfig install script; DataBaseds; TangoAccessControl.
- mono1, mono2 (192.0.2.11, .12): each a zarnex-sim and a ZarnexMonochromator
  server, registered with tango_admin and run from the systemd template unit
  (tango/zarnex-tango@.service) as a supervisor runs it; the nftables fence
  (docs/tango-fence.nft).
- client (192.0.2.20): PyTango clients that know TANGO_HOST (db:10000, from
  /etc/tangorc) and the device names, nothing else; accounts operator, guest
  and root.
- outside (198.51.100.20): a host on a second bridge, routed to the control
  network by the test's own namespace.

What it shows, in order: the fence; the devices found by name and moved at
once; a scan on each instrument under 20 subscribing and reading clients,
against the same scan with none and through the library directly; access
control; a server killed and started again, the database stopped for 10 s,
and a line hung up. Figures are printed (lines starting "facility:"), never
judged.

Every process the test starts runs in its PID namespace, which the kernel
ends with the test; so do the mounts of its mount namespace (the test's
folder, a tmpfs, and the files it binds over /etc). The part of the test
outside the namespaces checks that none of its namespaces is left.

    facility_test.py  (with ZARNEX_SIM, ZARNEX_TANGO_SERVER, ZARNEX_TANGO_UNIT,
                       ZARNEXLIB and ZARNEX_SOURCE in the environment; ctest
                       sets them)
"""

from __future__ import annotations

import ctypes
import fcntl
import glob
import json
import os
import re
import secrets
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import termios
import time
from typing import Dict, List, Optional, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The Tango tests' support: waits and the simulator's trace.
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tango"))

from hosts import (CONTROL_BRIDGE, OUTSIDE_BRIDGE, Host, Network, Supervisor, Unit, run, stop,  # noqa: E402
                   wait_until)

INSIDE = "ZARNEX_FACILITY_FOLDER"
CONTROL_GATEWAY = "192.0.2.1"
OUTSIDE_GATEWAY = "198.51.100.1"
ADDRESSES = {"db": "192.0.2.10", "mono1": "192.0.2.11", "mono2": "192.0.2.12", "client": "192.0.2.20",
             "outside": "198.51.100.20"}
DATABASE_PORT = 10000
ACCESS_CONTROL_PORT = 10001
SERVER_PORT = 20000
MARIADB_PORT = 3306
SERVER = "ZarnexMonochromator"
DEVICES = {"mono1": "lab/monochromator/1", "mono2": "lab/monochromator/2"}
# mono2 is another instrument: its own identifier and calibration table.
IDENTIFIERS = {"mono1": 65610042, "mono2": 65610043}
# A scan of ten points a table step apart, from the point below the first.
# At the simulator's 10000 steps/s each stage of a move ends well between
# two of the library's status polls (255 ms apart), so that the number of
# polls a move takes is the same in every run.
SCAN_START = 490.0
SCAN = [500.0 + 10 * i for i in range(10)]
SPEED = "10000"
SUBSCRIBERS = 20
READ_RATE_HZ = 10.0
REFRESH_PERIOD_S = 1.0  # the server's default RefreshPeriod
DATABASE_DOWN_S = 10.0


def fail(message: str) -> None:
    raise AssertionError(message)


def check(condition: bool, message: str) -> None:
    if not condition:
        fail(message)


def environment(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        fail(f"{name} is not set: run the test through ctest")
    return value


def table(host: str) -> List[int]:
    """The calibration table of each instrument: zarnex-sim's built-in one
    on mono1, a table of its own on mono2."""
    if host == "mono1":
        return [12000 + 1050 * k + (5 * k * k) // 2 for k in range(81)]
    return [13000 + 1040 * k + 3 * k * k for k in range(81)]


def position(host: str, wavelength: float) -> int:
    """Where a wavelength move ends on `host`'s instrument, through the
    library's own conversion."""
    from zarnexlib import wavelength_to_position
    return wavelength_to_position(wavelength, table(host))


def percentile(values: List[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


class Trace:
    """A simulator's trace file: every command and reply, time-stamped in
    seconds from the simulator's start."""

    LINE = re.compile(r"^\[\s*([\d.]+)\] (<-|->) (.*)$")

    def __init__(self, path: str) -> None:
        self.path = path

    def mark(self) -> int:
        return os.path.getsize(self.path)

    def lines(self, since: int = 0, until: Optional[int] = None) -> List[Tuple[float, str, str]]:
        """(time, direction, text) of each traced command ("<-", its node
        number and line end left off) and reply ("->") from byte `since` to
        byte `until`."""
        with open(self.path, "rb") as trace:
            trace.seek(since)
            text = trace.read(None if until is None else until - since).decode(errors="replace")
        found = []
        for line in text.splitlines():
            match = self.LINE.match(line)
            if match:
                body = match.group(3)
                if match.group(2) == "<-":
                    body = re.sub(r"^\d+", "", body)
                    body = body[:-2] if body.endswith("\\r") else body
                found.append((float(match.group(1)), match.group(2), body))
        return found

    def commands(self, since: int = 0, until: Optional[int] = None) -> List[str]:
        return [body for _, direction, body in self.lines(since, until) if direction == "<-"]

    def without_refreshes(self, since: int, until: int) -> Tuple[List[str], int]:
        """The commands from `since` to `until` less the idle device's
        refreshes: a position query that comes after the line has been quiet
        for most of a RefreshPeriod (the server's port thread asks only
        when nothing else has happened for that long). Answers the commands
        left and the number of refreshes taken out."""
        kept: List[str] = []
        refreshes = 0
        previous: Optional[float] = None
        for when, direction, body in self.lines(since, until):
            if direction == "<-" and body == "POS" and previous is not None and \
                    when - previous >= 0.9 * REFRESH_PERIOD_S:
                refreshes += 1
            elif direction == "<-":
                kept.append(body)
            previous = when
        return kept, refreshes


QUERIES = {"VER", "GPROGSEQ", "POS", "GST", "GAST"}


def moving_commands(commands: List[str]) -> List[str]:
    return [c for c in commands if c not in QUERIES]


class Agent:
    """agent.py on a host, as an account: a client program holding its
    proxies, asked one request at a time."""

    def __init__(self, host: Host, account: Optional[str], env: Dict[str, str], log: str) -> None:
        self.where = f"{account or 'root'}@{host.name}"
        self.process = host.start([sys.executable, os.path.join(HERE, "agent.py")], log, account=account, env=env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def ask(self, do: str, timeout: float = 300, **request) -> dict:
        request["do"] = do
        assert self.process.stdin is not None and self.process.stdout is not None
        self.process.stdin.write((json.dumps(request) + "\n").encode())
        self.process.stdin.flush()
        # One answer a request, so nothing is left buffered between them.
        if not select.select([self.process.stdout], [], [], timeout)[0]:
            fail(f"the client {self.where} gave no answer in {timeout} s to {request}")
        answer = self.process.stdout.readline()
        if not answer:
            fail(f"the client {self.where} ended on {request}")
        return json.loads(answer)

    def ok(self, do: str, **request):
        """The request's result; a Tango error fails the test."""
        answer = self.ask(do, **request)
        if "error" in answer:
            fail(f"{self.where}: {do} {request} failed: {answer['error']}")
        return answer["ok"]

    def refused(self, do: str, **request) -> dict:
        """The error of a request that must fail."""
        answer = self.ask(do, **request)
        if "error" not in answer:
            fail(f"{self.where}: {do} {request} was not refused: {answer['ok']}")
        return answer["error"]

    def close(self) -> None:
        if self.process.poll() is None and self.process.stdin is not None:
            try:
                self.process.stdin.write(b'{"do": "quit"}\n')
                self.process.stdin.close()
                self.process.wait(timeout=10)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                pass
        stop(self.process)


class Facility:
    def __init__(self, folder: str) -> None:
        self.folder = folder
        self.source = environment("ZARNEX_SOURCE")
        sys.path.insert(0, os.path.join(self.source, "bindings", "python"))
        self.sim = environment("ZARNEX_SIM")
        self.server = environment("ZARNEX_TANGO_SERVER")
        self.env = {
            "PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
            "LANG": "C.UTF-8",
            "HOME": folder,
            "PYTHONPATH": f"{HERE}:{os.path.join(self.source, 'bindings', 'python')}",
            "PYTHONDONTWRITEBYTECODE": "1",
            "ZARNEXLIB": environment("ZARNEXLIB"),
            # omniORB's Unix sockets in the test's folder, not in /tmp; a
            # short path (TangoAccessControl overflows a buffer with a long one).
            "ORBunixTransportDirectory": os.path.join(folder, "omni-%u"),
            # MariaDB's temporary files too.
            "TMPDIR": os.path.join(folder, "tmp"),
        }
        os.makedirs(self.env["TMPDIR"])
        self.hosts: Dict[str, Host] = {}
        self.agents: List[Agent] = []
        self.sims: Dict[str, subprocess.Popen] = {}
        self.traces: Dict[str, Trace] = {}
        self.supervisors: Dict[str, Supervisor] = {}
        self.line_holder: Optional[int] = None
        self.figures: List[str] = []
        self.mariadb: Optional[subprocess.Popen] = None
        self.databaseds: Optional[subprocess.Popen] = None
        self.access_control: Optional[subprocess.Popen] = None
        self.password = secrets.token_urlsafe(18)

    # -- the hosts ------------------------------------------------------------

    def build_network(self) -> None:
        Network(CONTROL_GATEWAY, OUTSIDE_GATEWAY)
        for name, address in ADDRESSES.items():
            bridge, gateway = ((OUTSIDE_BRIDGE, OUTSIDE_GATEWAY) if name == "outside"
                               else (CONTROL_BRIDGE, CONTROL_GATEWAY))
            self.hosts[name] = Host(name, address, bridge, gateway, self.folder)

    def namespaces(self) -> List[str]:
        own = [os.readlink(f"/proc/self/ns/{kind}") for kind in ("user", "net", "mnt", "pid")]
        return own + [ns for host in self.hosts.values() for ns in host.namespaces()]

    def agent(self, host: str, account: Optional[str], **extra: str) -> Agent:
        env = dict(self.env, **extra)
        agent = Agent(self.hosts[host], account, env, f"agent-{account or 'root'}-{host}.log")
        self.agents.append(agent)
        return agent

    # -- db: MariaDB, DataBaseds, access control ------------------------------

    def database_env(self) -> Dict[str, str]:
        return dict(self.env, MYSQL_USER="tango", MYSQL_PASSWORD=self.password,
                    MYSQL_HOST=f"{ADDRESSES['db']}:{MARIADB_PORT}", MYSQL_DATABASE="tango")

    def mariadb_socket(self) -> str:
        return os.path.join(self.folder, "db", "mysqld.sock")

    def start_mariadb(self) -> None:
        db = self.hosts["db"]
        data = os.path.join(self.folder, "db", "data")
        # The two SQL settings that TangoAccessControl's inserts need; no
        # name resolution, so that the account's host is its address.
        self.mariadb = db.start(
            ["mariadbd", "--no-defaults", f"--datadir={data}", f"--socket={self.mariadb_socket()}",
             f"--port={MARIADB_PORT}", f"--bind-address={ADDRESSES['db']}", "--skip-name-resolve",
             "--sql-mode=NO_ENGINE_SUBSTITUTION", "--explicit-defaults-for-timestamp=OFF",
             f"--pid-file={os.path.join(self.folder, 'db', 'mariadb.pid')}"],
            "mariadb.log", account="mysql", env=self.env)
        address = f"{ADDRESSES['db']}:{MARIADB_PORT}"
        wait_until(lambda: self._listening("db", address) or self.mariadb.poll() is not None, 60, "MariaDB listening")
        check(self.mariadb.poll() is None, f"MariaDB ended:\n{self.log('mariadb.log')}")

    def start_databaseds(self) -> None:
        db = self.hosts["db"]
        self.databaseds = db.start(["/usr/lib/tango/DataBaseds", "2", "-ORBendPoint",
                                    f"giop:tcp:{ADDRESSES['db']}:{DATABASE_PORT}"],
                                   "databaseds.log", account="tango", env=self.database_env())
        db.run(["tango_admin", "--ping-database", "30"], env=self.env)

    def set_up_database(self) -> None:
        db = self.hosts["db"]
        os.makedirs(os.path.join(self.folder, "db", "data"))
        db.run(["mariadb-install-db", "--no-defaults", f"--datadir={os.path.join(self.folder, 'db', 'data')}",
                "--auth-root-authentication-method=normal"], account="mysql", env=self.env)
        self.start_mariadb()
        client = ["mariadb", "--no-defaults", f"--socket={self.mariadb_socket()}", "--user=root"]
        account = f"'tango'@'{ADDRESSES['db']}'"
        db.run(client + ["-e", f"CREATE DATABASE tango; CREATE USER {account} IDENTIFIED BY '{self.password}'; "
                               f"GRANT ALL PRIVILEGES ON tango.* TO {account};"], account="mysql", env=self.env)
        with open("/usr/share/dbconfig-common/data/tango-db/install/mysql") as schema:
            loaded = subprocess.run(db.prefix("mysql") + client + ["tango"], stdin=schema, env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        check(loaded.returncode == 0, f"the tango-db schema did not load:\n{loaded.stdout}")
        listening = self._listeners("db")
        check(listening == {f"{ADDRESSES['db']}:{MARIADB_PORT}"},
              f"MariaDB listens on {listening}, not on the control network alone")
        # The password is what lets DataBaseds in: without it, refused.
        refused = db.run(["mariadb", "--no-defaults", f"--host={ADDRESSES['db']}", f"--port={MARIADB_PORT}",
                          "--user=tango", "--password=not-the-password", "tango", "-e", "SELECT 1"],
                         env=self.env, check=False)
        check(refused.returncode != 0 and "Access denied" in refused.stdout,
              f"MariaDB let the tango account in with a wrong password: {refused.stdout}")
        self.start_databaseds()
        print("PASS: MariaDB on the control network alone with the tango-db schema, and DataBaseds on it",
              flush=True)

    def start_access_control(self) -> None:
        # TangoAccessControl reads its rules from MariaDB itself, with
        # DataBaseds' account, and needs SUPER_TANGO to write them there.
        db = self.hosts["db"]
        self.access_control = db.start(
            ["/usr/lib/tango/TangoAccessControl", "1", "-ORBendPoint",
             f"giop:tcp:{ADDRESSES['db']}:{ACCESS_CONTROL_PORT}"],
            "access-control.log", account="tango", env=dict(self.database_env(), SUPER_TANGO="true"))
        db.run(["tango_admin", "--ping-device", "sys/access_control/1", "30"], env=self.env)

    def set_up_access_control(self) -> None:
        db = self.hosts["db"]
        self.start_access_control()
        db.run([sys.executable, os.path.join(HERE, "access_rules.py"), "operator", ADDRESSES["client"], "tango",
                ADDRESSES["mono1"], ADDRESSES["mono2"]], env=dict(self.env, SUPER_TANGO="true"))
        enabled = db.run(["tango_admin", "--tac-enabled"], env=self.env, check=False)
        check(enabled.returncode == 1, f"tango_admin --tac-enabled says access control is off ({enabled.returncode})")
        print("PASS: TangoAccessControl registered as the AccessControl service, read-only by default", flush=True)

    def register_servers(self) -> None:
        # The administrator's registrations go to the database device, which
        # access control makes read-only to everyone who is not allowed it.
        admin = dict(self.env, SUPER_TANGO="true")
        db = self.hosts["db"]
        for host, device in DEVICES.items():
            db.run(["tango_admin", "--add-server", f"{SERVER}/{host}", SERVER, device], env=admin)
            db.run(["tango_admin", "--add-property", device, "SerialPort", self.serial_port(host)], env=admin)
            db.run(["tango_admin", "--check-server", f"{SERVER}/{host}"], env=self.env)

    def log(self, name: str) -> str:
        try:
            with open(os.path.join(self.folder, name), errors="replace") as log:
                return log.read()[-4000:]
        except OSError:
            return ""

    def _listeners(self, host: str, program: str = "") -> set:
        found = set()
        for line in self.hosts[host].run(["ss", "-ltnpH"]).stdout.splitlines():
            if program in line:
                found.add(line.split()[3])
        return found

    def _listening(self, host: str, address: str) -> bool:
        return address in self._listeners(host)

    # -- mono1, mono2: the instruments and their servers ----------------------

    def serial_port(self, host: str) -> str:
        return os.path.join(self.folder, host, "ttyUSB0")

    def start_simulator(self, host: str) -> None:
        folder = os.path.join(self.folder, host)
        os.makedirs(folder, exist_ok=True)
        options = ["--speed", SPEED, "--identifier", str(IDENTIFIERS[host])]
        if host != "mono1":
            table_file = os.path.join(folder, "table.txt")
            with open(table_file, "w") as entries:
                entries.write("\n".join(str(entry) for entry in table(host)) + "\n")
            options += ["--table", table_file]
        trace = f"{host}-sim-{len([k for k in self.traces if k.startswith(host)])}.trace"
        self.sims[host] = self.hosts[host].start([self.sim, "--trace", "--link", self.serial_port(host), *options],
                                                 trace, env=self.env, stdout=subprocess.PIPE)
        assert self.sims[host].stdout is not None
        check(bool(self.sims[host].stdout.readline().strip()), f"zarnex-sim did not start on {host}")
        self.traces[host] = Trace(os.path.join(self.folder, trace))

    def direct_scans(self) -> Dict[str, float]:
        """The scan through the library on each instrument's host, both at
        once, before the servers hold the ports."""
        runs = {host: self.hosts[host].start(
            [sys.executable, os.path.join(HERE, "direct_scan.py"), self.serial_port(host), str(SCAN_START),
             *[str(p) for p in SCAN]], f"direct-{host}.log", env=self.env, stdout=subprocess.PIPE)
            for host in DEVICES}
        seconds = {}
        for host, process in runs.items():
            output, _ = process.communicate(timeout=120)
            check(process.returncode == 0, f"the direct scan on {host} failed:\n{self.log(f'direct-{host}.log')}")
            result = json.loads(output)
            check(result["wavelengths"] == SCAN, f"the direct scan on {host} read back {result['wavelengths']}")
            seconds[host] = result["seconds"]
        return seconds

    def hold_line(self, host: str) -> None:
        """Keeps a descriptor of `host`'s line, opened before any server has
        it: see `release_line`."""
        self.line_holder = os.open(self.serial_port(host), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def release_line(self) -> None:
        """Does for the simulator's pseudo-terminal what the kernel does for
        a real serial port at its last close: forgets the exclusive use
        (TIOCEXCL) that the library set. A pseudo-terminal keeps it for as
        long as the simulator lives, so a server killed with it would leave
        its line to root alone, and a restarted server (as tango) could not
        open it. The descriptor is closed then, and with it the last open of
        the line, so the simulator drops what nobody read, as a real port's
        close does."""
        if self.line_holder is not None:
            fcntl.ioctl(self.line_holder, termios.TIOCNXCL)
            os.close(self.line_holder)
            self.line_holder = None

    def start_server(self, host: str) -> None:
        conf = os.path.join(self.folder, "etc", "zarnex-tango")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, f"{host}.conf"), "w") as instance:
            instance.write(f"ZARNEX_TANGO_ENDPOINT=giop:tcp:{ADDRESSES[host]}:{SERVER_PORT}\n")
        # The unit as configured for installing; the server from the build,
        # the instance's settings from the test's folder.
        unit = Unit(environment("ZARNEX_TANGO_UNIT"), host, {"/etc/zarnex-tango/": conf + "/"},
                    program=("/lib/tango/ZarnexMonochromator", self.server))
        check(unit.one("User") == "tango", f"the unit runs the server as {unit.one('User')}")
        self.supervisors[host] = Supervisor(self.hosts[host], unit, f"server-{host}.log", self.env)

    def start_instruments(self, operator: Agent) -> None:
        for host in DEVICES:
            self.start_simulator(host)
        direct = self.direct_scans()
        self.hold_line("mono1")
        marks = {host: self.traces[host].mark() for host in DEVICES}
        for host in DEVICES:
            self.start_server(host)
        for host, device in DEVICES.items():
            ended = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
            check(ended["state"] == "ON", f"{device} started {ended}: {operator.ok('status', name=device)}")
            sent = moving_commands(self.traces[host].commands(marks[host]))
            check(sent == [], f"the server on {host} sent {sent} at its start")
        self.direct_seconds = direct
        print("PASS: both servers registered with tango_admin, started from the unit as tango, ON, with no move "
              "sent at start", flush=True)

    # -- the sections -----------------------------------------------------------

    def connect(self, host: str, address: str, port: int) -> str:
        """What a TCP connect from `host` to address:port meets: "connected",
        or the error's name."""
        probe = ("import socket, sys\n"
                 "try:\n"
                 "    socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=5).close()\n"
                 "    print('connected')\n"
                 "except OSError as error:\n"
                 "    print(type(error).__name__)\n")
        return self.hosts[host].run([sys.executable, "-c", probe, address, str(port)], env=self.env).stdout.strip()

    def fence(self) -> None:
        # Without the fence the outside host reaches the server: the route is
        # there, so a refusal after it is the fence's.
        check(self.connect("outside", ADDRESSES["mono1"], SERVER_PORT) == "connected",
              "the outside host cannot reach mono1 even without the fence")
        for host in DEVICES:
            self.hosts[host].run(["nft", "-f", os.path.join(self.source, "docs", "tango-fence.nft")])
        for host in DEVICES:
            ports = sorted(int(address.rsplit(":", 1)[1]) for address in self._listeners(host, "ZarnexMonochrom"))
            check(SERVER_PORT in ports and len(ports) >= 2, f"the server on {host} listens on {ports}")
            for port in ports:
                outside = self.connect("outside", ADDRESSES[host], port)
                check(outside in ("ConnectionRefusedError", "TimeoutError"),
                      f"the outside host connected to {host}:{port} through the fence: {outside}")
                inside = self.connect("client", ADDRESSES[host], port)
                check(inside == "connected", f"client cannot connect to {host}:{port}: {inside}")
            self.figures.append(f"facility: {host}'s fence: ports {ports} (CORBA {SERVER_PORT}, the rest events) "
                                f"refused to the outside host, open to client")
        # A Tango client outside finds the device in the database, which is not
        # fenced, and cannot reach the device itself.
        stranger = self.agent("outside", None)
        error = stranger.refused("read", name=DEVICES["mono1"], attribute="Position")
        check("API_CantConnectToDevice" in error["reasons"] or "API_CorbaException" in error["reasons"],
              f"the outside client's read failed otherwise: {error}")
        stranger.close()
        print("PASS: nftables on mono1 and mono2 refuses the outside host on every port of the servers, "
              "client connects", flush=True)

    def names(self, operator: Agent) -> None:
        exported = operator.ok("exported", **{"class": SERVER})
        check(sorted(exported) == sorted(DEVICES.values()), f"the database exports {exported}")
        for host, device in DEVICES.items():
            info = operator.ok("info", name=device)
            check(info["server_host"] == host and info["server_id"] == f"{SERVER}/{host}",
                  f"{device} is served by {info}")
            check(operator.ok("read", name=device, attribute="Identifier")["value"] == IDENTIFIERS[host],
                  f"{device} is not {host}'s instrument")
        targets = {DEVICES["mono1"]: 800.0, DEVICES["mono2"]: 350.0}
        moved = operator.ok("together", moves=targets)
        check(all(state == "MOVING" for state in moved["states_after_all_started"].values()),
              f"the moves did not overlap: after both had started, the states were "
              f"{moved['states_after_all_started']}")
        for host, device in DEVICES.items():
            check(moved["positions"][device] == position(host, targets[device]),
                  f"{device} ended at {moved['positions'][device]}, not {host}'s table position "
                  f"{position(host, targets[device])} for {targets[device]} nm")
        overlap = min(moved["ends"].values()) - max(moved["starts"].values())
        self.figures.append(f"facility: the two moves by name overlapped for {overlap:.2f} s")
        print("PASS: both devices found by name through the database, moved at the same time, each read back at "
              "its own table position", flush=True)

    def scan(self, operator: Agent) -> Tuple[dict, Dict[str, Tuple[int, int]]]:
        """The scan on both instruments, driven by `operator`: its result and
        each trace's window."""
        marks = {host: self.traces[host].mark() for host in DEVICES}
        result = operator.ok("scan", names=list(DEVICES.values()), points=SCAN)
        windows = {host: (marks[host], self.traces[host].mark()) for host in DEVICES}
        for host, device in DEVICES.items():
            check("error" not in result[device], f"the scan on {device} failed: {result[device]}")
            expected = [position(host, point) for point in SCAN]
            check(result[device]["positions"] == expected,
                  f"the scan on {device} ended at {result[device]['positions']}, not {expected}")
        return result, windows

    def to_scan_start(self, operator: Agent) -> None:
        operator.ok("together", moves={device: SCAN_START for device in DEVICES.values()})

    def load(self, operator: Agent) -> None:
        self.to_scan_start(operator)
        quiet, quiet_windows = self.scan(operator)

        self.to_scan_start(operator)
        subscribers = [self.hosts["client"].start(
            [sys.executable, os.path.join(HERE, "subscriber.py"), str(READ_RATE_HZ), *DEVICES.values()],
            f"subscriber-{i}.log", account="guest", env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            for i in range(SUBSCRIBERS)]
        for i, subscriber in enumerate(subscribers):
            assert subscriber.stdout is not None
            said = subscriber.stdout.readline().decode().strip()
            check(said == "ready", f"subscriber {i} is {said or 'gone'}:\n{self.log(f'subscriber-{i}.log')}")
        loaded, loaded_windows = self.scan(operator)
        reports = []
        for i, subscriber in enumerate(subscribers):
            assert subscriber.stdin is not None and subscriber.stdout is not None
            subscriber.stdin.write(b"stop\n")
            subscriber.stdin.flush()
        for i, subscriber in enumerate(subscribers):
            assert subscriber.stdout is not None
            line = subscriber.stdout.readline()
            check(bool(line), f"subscriber {i} ended without a report:\n{self.log(f'subscriber-{i}.log')}")
            reports.append(json.loads(line))
            subscriber.wait(timeout=30)

        # Every subscriber: every MOVING and every return to ON, the scan's
        # wavelengths in order, no read failed.
        states = ["ON"] + ["MOVING", "ON"] * len(SCAN)
        latencies: List[float] = []
        for i, report in enumerate(reports):
            check(report["read_errors"] == [], f"subscriber {i}'s reads failed: {report['read_errors'][:5]}")
            check(report["event_errors"] == [], f"subscriber {i}'s events failed: {report['event_errors'][:5]}")
            for device in DEVICES.values():
                check(report["states"][device] == states,
                      f"subscriber {i} saw the states {report['states'][device]} of {device}, not {states}")
                values = [value for value, _ in report["wavelengths"][device]]
                distinct = [v for k, v in enumerate(values) if k == 0 or v != values[k - 1]]
                check(distinct == [SCAN_START] + SCAN,
                      f"subscriber {i} saw the wavelengths {distinct} of {device}, not the scan's")
                check(report["wavelengths"][device][-1][1] == "ATTR_VALID",
                      f"subscriber {i}'s last wavelength of {device} is {report['wavelengths'][device][-1]}")
            latencies += report["latencies_ms"]
        reads_per_subscriber = min(len(report["latencies_ms"]) for report in reports)
        check(reads_per_subscriber >= len(DEVICES) * READ_RATE_HZ * 5,
              f"a subscriber read only {reads_per_subscriber} times during a scan")

        # The readers sent nothing down the line: the scan's commands are
        # those of the scan without them, the idle refreshes apart.
        for host in DEVICES:
            alone, alone_refreshes = self.traces[host].without_refreshes(*quiet_windows[host])
            under, under_refreshes = self.traces[host].without_refreshes(*loaded_windows[host])
            check(under == alone, f"{host}'s line traffic under {SUBSCRIBERS} readers differs from the scan alone:\n"
                                  f"alone: {alone}\nunder load: {under}")
            self.figures.append(
                f"facility: {host}'s line during a scan: {len(alone)} commands alone and {len(under)} with "
                f"{SUBSCRIBERS} subscribers reading, the same; idle refreshes {alone_refreshes} and {under_refreshes}")

        self.figures.append(
            f"latency: facility Position reads by {SUBSCRIBERS} subscriber processes at {READ_RATE_HZ:g} Hz on both "
            f"devices during a scan: median {statistics.median(latencies):.2f} ms, 99th percentile "
            f"{percentile(latencies, 99):.2f} ms, longest {max(latencies):.2f} ms over {len(latencies)} reads, "
            f"none failed")
        for host, device in DEVICES.items():
            direct = self.direct_seconds[host]
            self.figures.append(
                f"facility: {host}'s {len(SCAN)}-point scan: {direct:.2f} s through the library directly, "
                f"{quiet[device]['seconds']:.2f} s through Tango (ratio {quiet[device]['seconds'] / direct:.3f}), "
                f"{loaded[device]['seconds']:.2f} s through Tango with {SUBSCRIBERS} subscribers "
                f"(ratio {loaded[device]['seconds'] / direct:.3f}; the goal is 1.05 at most)")
        print(f"PASS: {SUBSCRIBERS} subscribers saw every MOVING and ON of both scans, no read failed, and the line "
              f"carried what it carries with no readers", flush=True)

    def access(self, operator: Agent) -> None:
        device = DEVICES["mono1"]
        check(operator.ok("user") == "operator", "the operator's client runs as another account")
        check(operator.ok("info", name=device)["access"] == "ACCESS_WRITE", "operator on client may not write")
        for host, account in (("client", "guest"), ("client", None), ("mono1", "operator"), ("db", "operator")):
            reader = self.agent(host, account)
            expected_account = account or "root"
            check(reader.ok("user") == expected_account, f"the client on {host} runs as {reader.ok('user')}")
            check(reader.ok("info", name=device)["access"] == "ACCESS_READ",
                  f"{expected_account} on {host} is not read-only")
            read = reader.ok("read", name=device, attribute="Position")
            check(read["quality"] == "ATTR_VALID" and read["value"] == position("mono1", SCAN[-1]),
                  f"{expected_account} on {host} read {read}")
            for refused in (reader.refused("write", name=device, attribute="Wavelength", value=700.0),
                            reader.refused("command", name=device, command="Home")):
                check("API_ReadOnlyMode" in refused["reasons"],
                      f"{expected_account} on {host} was refused otherwise: {refused}")
            reader.close()
        check(operator.ok("state", name=device) == "ON", "a refused request changed the state")
        # The check is the client library's: a client that skips it moves the
        # motor. Only the fence keeps such a client off from outside.
        hostile = self.agent("client", "guest", SUPER_TANGO="true")
        check(hostile.ok("write", name=device, attribute="Wavelength", value=700.0) == "MOVING",
              "a guest that skips the client library's check did not move the instrument")
        check(operator.ok("wait", name=device, until=["ON"])["state"] == "ON", "the guest's move did not end ON")
        hostile.close()
        self.figures.append("facility: guest with SUPER_TANGO=true in its environment moved mono1: access control "
                            "is the client library's, the fence the network's")
        print("PASS: operator on client writes; guest and root on client, operator on mono1 and db read and are "
              "refused Wavelength and Home with API_ReadOnlyMode", flush=True)

    def kill_server(self, operator: Agent) -> None:
        host, device = "mono1", DEVICES["mono1"]
        supervisor = self.supervisors[host]
        before = self.traces[host].mark()
        check(operator.ok("write", name=device, attribute="Wavelength", value=900.0) == "MOVING",
              "the move before the kill did not start")
        # Killed once the move's first stage has gone to the controller.
        wait_until(lambda: moving_commands(self.traces[host].commands(before))[:2] ==
                   [f"LA{position(host, 900.0) + 1200}", "M"], 10, "the move sent")
        check(operator.ok("state", name=device) == "MOVING", "the move ended before the kill")
        killed = supervisor.pid()
        os.kill(killed, signal.SIGKILL)
        wait_until(lambda: supervisor.ends[-1:] == [-signal.SIGKILL], 10, "the supervisor sees the kill")
        self.release_line()
        mark = self.traces[host].mark()
        wait_until(lambda: supervisor.pid() != killed, 30, "the supervisor starts the server again")
        back = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
        check(back["state"] == "ON", f"the restarted server is {back}: {operator.ok('status', name=device)}")
        sent = moving_commands(self.traces[host].commands(mark))
        check(sent == [], f"the restarted server sent {sent} at its start")
        # The same proxy, which the client kept, moves the instrument again.
        check(operator.ok("write", name=device, attribute="Wavelength", value=600.0) == "MOVING",
              "the kept proxy cannot move the restarted server's device")
        check(operator.ok("wait", name=device, until=["ON", "FAULT"])["state"] == "ON", "the move after the restart")
        check(operator.ok("read", name=device, attribute="Position")["value"] == position(host, 600.0),
              "the move after the restart ended elsewhere")
        self.figures.append(f"facility: after kill -9 of {device}'s server the client's proxy answered again "
                            f"{back['seconds']:.1f} s later ({len(back['failures'])} failed state reads meanwhile, "
                            f"RestartSec {supervisor.restart_s:g} s)")
        print("PASS: a server killed with SIGKILL during a move was started again by its unit, came back ON with no "
              "move sent, and the client's kept proxy went on", flush=True)

    def database_down(self, operator: Agent) -> None:
        assert self.databaseds is not None and self.mariadb is not None
        down = time.monotonic()
        stop(self.databaseds)
        stop(self.mariadb)
        newcomer = self.agent("client", "operator")
        error = newcomer.refused("state", name=DEVICES["mono1"])
        named = [desc for desc in error["descs"] if "database" in desc and f"db with port {DATABASE_PORT}" in desc]
        check("API_CantConnectToDatabase" in error["reasons"] and named,
              f"a new client's error does not name the database: {error}")
        newcomer.close()
        for host, device in DEVICES.items():
            check(operator.ok("read", name=device, attribute="Position")["quality"] == "ATTR_VALID",
                  f"{device} cannot be read with the database down")
        targets = {DEVICES["mono1"]: 550.0, DEVICES["mono2"]: 650.0}
        moved = operator.ok("together", moves=targets)
        for host, device in DEVICES.items():
            check(moved["positions"][device] == position(host, targets[device]),
                  f"{device} moved to {moved['positions'][device]} with the database down")
        time.sleep(max(0.0, DATABASE_DOWN_S - (time.monotonic() - down)))
        down_for = time.monotonic() - down
        self.start_mariadb()
        self.start_databaseds()
        # TangoAccessControl keeps the MariaDB connection it opened at its
        # start ("Server has gone away" once MariaDB has restarted): it is
        # started again with MariaDB, as the deployment's unit dependency
        # does, after a look at what a client meets before that.
        before = self.agent("client", "operator")
        for device in DEVICES.values():
            check(before.ok("state", name=device) == "ON", f"a new client after the restart finds {device} otherwise")
        access_before = before.ok("info", name=DEVICES["mono1"])["access"]
        before.close()
        assert self.access_control is not None
        stop(self.access_control)
        self.start_access_control()
        after = self.agent("client", "operator")
        for host, device in DEVICES.items():
            check(after.ok("info", name=device)["access"] == "ACCESS_WRITE",
                  f"operator on client may not write {device} after the database's restart")
        moved = after.ok("together", moves={DEVICES["mono1"]: 450.0})
        check(moved["positions"][DEVICES["mono1"]] == position("mono1", 450.0), "a new client's move after the restart")
        after.close()
        self.figures.append(f"facility: DataBaseds and MariaDB down for {down_for:.1f} s; a new client was "
                            f"told: {named[0]}")
        self.figures.append(f"facility: after MariaDB's restart, before TangoAccessControl's, operator on client had "
                            f"{access_before}")
        print("PASS: with the database down the clients holding their devices read and moved them, a new client "
              "was told the database cannot be reached, and after the restart new clients read and move", flush=True)

    def hang_up(self, operator: Agent) -> None:
        host, device = "mono2", DEVICES["mono2"]
        stop(self.sims[host])
        ended = operator.ok("wait", name=device, until=["FAULT"], timeout=30)
        check(ended["state"] == "FAULT", f"{device} is {ended} after its line hung up")
        status = operator.ok("status", name=device)
        check(self.serial_port(host) in status and "hung up" in status, f"the FAULT's Status: {status}")
        refused = operator.refused("write", name=device, attribute="Wavelength", value=500.0)
        check(any("FAULT" in desc for desc in refused["descs"]), f"a move in FAULT was refused otherwise: {refused}")
        self.start_simulator(host)
        operator.ok("command", name=device, command="Init")
        back = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
        check(back["state"] == "ON", f"{device} after Init is {back}: {operator.ok('status', name=device)}")
        sent = moving_commands(self.traces[host].commands())
        check(sent == [], f"the Init sent {sent}")
        self.figures.append(f"facility: {device} after its line hung up: {status}")
        print("PASS: a hung-up line put the device in FAULT naming its port, and Init brought it back ON with the "
              "simulator", flush=True)

    # -- the end ------------------------------------------------------------------

    def close(self) -> List[str]:
        """Ends everything the test started, the newest first; answers what
        did not end as it should."""
        problems = []
        for agent in reversed(self.agents):
            agent.close()
        for host, supervisor in self.supervisors.items():
            supervisor.stop()
            if supervisor.process.returncode not in (0, None):
                problems.append(f"the server on {host} ended with {supervisor.process.returncode} on SIGTERM")
        for process in (self.access_control, self.databaseds, self.mariadb):
            if process is not None:
                stop(process)
        for sim in self.sims.values():
            stop(sim)
        if self.line_holder is not None:
            os.close(self.line_holder)
        for host in reversed(list(self.hosts.values())):
            host.close()
        return problems


def leftover_processes() -> List[str]:
    """Every process of the PID namespace but this one, zombies reaped."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            break
    found = []
    for entry in glob.glob("/proc/[0-9]*"):
        pid = int(os.path.basename(entry))
        if pid == os.getpid():
            continue
        try:
            with open(os.path.join(entry, "cmdline"), "rb") as cmdline:
                words = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
            found.append(f"{pid}: {words}")
        except OSError:
            pass
    return found


def inside(outer_folder: str) -> int:
    """The test proper, as PID 1 of its own namespaces."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    # An administrator's tools (nft, mariadbd) live in sbin, which an
    # account's PATH may lack.
    os.environ["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin"
    folder = os.path.join(outer_folder, "w")
    os.mkdir(folder)
    run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", folder])
    etc = os.path.join(folder, "etc")
    os.makedirs(etc)
    # The facility's name service and Tango settings, as every host of it has
    # them: the hosts' names, TANGO_HOST in /etc/tangorc (tango-common's
    # file), and the accounts of the people who use the client.
    with open(os.path.join(etc, "hosts"), "w") as hosts:
        hosts.write("127.0.0.1 localhost\n" + "".join(f"{a} {n}\n" for n, a in ADDRESSES.items()))
    with open(os.path.join(etc, "tangorc"), "w") as tangorc:
        tangorc.write(f"TANGO_HOST=db:{DATABASE_PORT}\n")
    with open("/etc/passwd") as system:
        accounts = system.read()
    taken = {int(line.split(":")[2]) for line in accounts.splitlines() if line.count(":") >= 6}
    free = (uid for uid in range(2000, 60000) if uid not in taken)
    for name, group in (("operator", 37), ("guest", 100)):
        if not re.search(rf"^{name}:", accounts, re.M):
            accounts += f"{name}:x:{next(free)}:{group}:{name}:/nonexistent:/usr/sbin/nologin\n"
    with open(os.path.join(etc, "passwd"), "w") as passwd:
        passwd.write(accounts)
    for name in ("hosts", "tangorc", "passwd"):
        run(["mount", "--bind", os.path.join(etc, name), f"/etc/{name}"])

    facility = Facility(folder)
    status = 1
    started = time.monotonic()
    try:
        facility.build_network()
        with open(os.path.join(outer_folder, "namespaces"), "w") as listed:
            listed.write("\n".join(facility.namespaces()) + "\n")
        facility.set_up_database()
        facility.set_up_access_control()
        facility.register_servers()
        operator = facility.agent("client", "operator")
        facility.start_instruments(operator)
        facility.fence()
        facility.names(operator)
        facility.load(operator)
        facility.access(operator)
        facility.kill_server(operator)
        facility.database_down(operator)
        facility.hang_up(operator)
        status = 0
    except AssertionError as failure:
        print(f"FAIL: {failure}", flush=True)
    except Exception:
        import traceback
        traceback.print_exc()
    finally:
        if status != 0:
            for log in sorted(glob.glob(os.path.join(folder, "*.log"))):
                print(f"--- {os.path.basename(log)} (its end)\n{facility.log(os.path.basename(log))}", flush=True)
        problems = facility.close()
        left = leftover_processes()
        if left:
            problems.append(f"processes left: {left}")
        for problem in problems:
            print(f"FAIL: {problem}", flush=True)
            status = 1
        for figure in facility.figures:
            print(figure, flush=True)
        print(f"facility: the test ran {time.monotonic() - started:.0f} s", flush=True)
    return 0 if status == 0 else 1


def namespaces_left(listed: List[str]) -> List[str]:
    """The processes still in any of the namespaces `listed` ("net:[N]")."""
    found = []
    for entry in glob.glob("/proc/[0-9]*/ns/*"):
        try:
            if os.readlink(entry) in listed:
                found.append(entry)
        except OSError:
            pass
    return found


FOLDER_PREFIX = "zf."  # short: omniORB's socket paths lie under the folder


def sweep_stale_folders() -> None:
    """Removes what a run killed with SIGKILL (which its outer part cannot
    catch) left: a folder holding only the list of its namespaces, none of
    them held by any process now, and the empty mount point of its tmpfs."""
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), FOLDER_PREFIX + "*")):
        try:
            with open(os.path.join(folder, "namespaces")) as listed_file:
                listed = listed_file.read().split()
            entries = set(os.listdir(folder))
            mount_point_empty = not os.listdir(os.path.join(folder, "w"))
        except OSError:
            continue
        if listed and entries == {"namespaces", "w"} and mount_point_empty and not namespaces_left(listed):
            shutil.rmtree(folder, ignore_errors=True)


def outer() -> int:
    """Runs the test in new user, network, mount and PID namespaces, and
    checks that none of them is left after it."""
    sweep_stale_folders()
    folder = tempfile.mkdtemp(prefix=FOLDER_PREFIX)
    env = dict(os.environ, **{INSIDE: folder})
    libc = ctypes.CDLL(None, use_errno=True)

    def die_with_this_process() -> None:
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG: unshare ends if this process is killed

    # --kill-child: the namespaces' PID 1 is killed with unshare, and with it
    # every process of the PID namespace.
    test = subprocess.Popen(["unshare", "--user", "--map-root-user", "--net", "--mount", "--propagation", "private",
                             "--pid", "--fork", "--kill-child", "--mount-proc", sys.executable,
                             os.path.abspath(__file__)], env=env, preexec_fn=die_with_this_process)

    ending: List[float] = []

    def end(signum, _frame) -> None:
        # unshare ignores SIGINT and SIGTERM while it waits: the test's PID 1,
        # its child, is told to end, and ends everything it started.
        ending.append(time.monotonic())
        try:
            with open(f"/proc/{test.pid}/task/{test.pid}/children") as children:
                for child in children.read().split():
                    os.kill(int(child), signal.SIGTERM)
        except OSError:
            test.kill()

    signal.signal(signal.SIGTERM, end)
    signal.signal(signal.SIGINT, end)
    while True:
        try:
            status = test.wait(timeout=1)
            break
        except subprocess.TimeoutExpired:
            # One that does not end in time is killed, and with it every
            # process of its PID namespace.
            if ending and time.monotonic() - ending[0] > 60:
                test.kill()
    listed_file = os.path.join(folder, "namespaces")
    listed = open(listed_file).read().split() if os.path.exists(listed_file) else []
    deadline = time.monotonic() + 10
    while namespaces_left(listed) and time.monotonic() < deadline:
        time.sleep(0.1)
    left = namespaces_left(listed)
    shutil.rmtree(folder)
    if left:
        print(f"FAIL: the test's namespaces are still held: {left}", flush=True)
        return 1
    if listed:
        print(f"PASS: none of the test's {len(listed)} namespaces is left", flush=True)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(inside(os.environ[INSIDE]) if os.environ.get(INSIDE) else outer())
