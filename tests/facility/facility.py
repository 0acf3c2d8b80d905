"""The facility's set-up and tear-down: its hosts and their name service,
the database host's MariaDB, DataBaseds and TangoAccessControl, and on each
instrument host a zarnex-sim and a ZarnexMonochromator server run from the
systemd unit, set up as docs/tango-deployment.md says; and what the
scenarios use of it. The build tells where its programs are through the
environment: ZARNEX_SIM, ZARNEX_TANGO_SERVER, ZARNEX_TANGO_UNIT, ZARNEXLIB
and ZARNEX_SOURCE (ctest sets them)."""

from __future__ import annotations

import fcntl
import json
import os
import re
import secrets
import subprocess
import sys
import termios
from typing import Dict, List, Optional

from agents import Agent
from checks import check, fail
from hosts import CONTROL_BRIDGE, OUTSIDE_BRIDGE, Host, Network, Supervisor, Unit, run, stop, wait_until
from layout import (ACCESS_CONTROL_PORT, ADDRESSES, CONTROL_GATEWAY, DATABASE_PORT, DEVICES, IDENTIFIERS, MARIADB_PORT,
                    OUTSIDE_GATEWAY, SCAN, SCAN_START, SERVER, SERVER_PORT, SPEED, table)
from line_trace import Trace, moving_commands

HERE = os.path.dirname(os.path.abspath(__file__))


def environment(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        fail(f"{name} is not set: run the test through ctest")
    return value


class Facility:
    """Everything the test starts, kept so that the tear-down ends it all and
    the scenarios reach it: hosts, services, simulators, servers, clients;
    and the figures the scenarios leave for the runner to print."""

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
        # The operator's client on client, made in the set-up: it keeps its
        # proxies through every scenario, as a control program does.
        self.operator: Agent
        # The load's scan through the library on each instrument's host, in
        # seconds, taken in the set-up before the servers hold the lines.
        self.direct_seconds: Dict[str, float] = {}
        self.mariadb: Optional[subprocess.Popen] = None
        self.databaseds: Optional[subprocess.Popen] = None
        self.access_control: Optional[subprocess.Popen] = None
        self.password = secrets.token_urlsafe(18)

    # -- the hosts ------------------------------------------------------------

    def set_up_hosts(self, addresses: Dict[str, str] = ADDRESSES) -> None:
        """The name service and Tango settings, as every host of the facility
        has them: the hosts' names, TANGO_HOST in /etc/tangorc (tango-common's
        file), and the accounts of the people who use the client, bound over
        /etc in the test's mount namespace; then the hosts on their networks.
        `addresses` names every host ("db" among them; "outside" on the
        outside network) with its address."""
        etc = os.path.join(self.folder, "etc")
        os.makedirs(etc)
        with open(os.path.join(etc, "hosts"), "w") as hosts:
            hosts.write("127.0.0.1 localhost\n" + "".join(f"{a} {n}\n" for n, a in addresses.items()))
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

        Network(CONTROL_GATEWAY, OUTSIDE_GATEWAY)
        for name, address in addresses.items():
            bridge, gateway = ((OUTSIDE_BRIDGE, OUTSIDE_GATEWAY) if name == "outside"
                               else (CONTROL_BRIDGE, CONTROL_GATEWAY))
            self.hosts[name] = Host(name, address, bridge, gateway, self.folder)

    def set_up_services(self) -> None:
        """db's services, the servers registered, the operator's client, and
        the instruments with their servers started."""
        self.set_up_database()
        self.set_up_access_control()
        self.register_servers()
        self.operator = self.agent("client", "operator")
        self.start_instruments()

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
        wait_until(lambda: self.listening("db", address) or self.mariadb.poll() is not None, 60, "MariaDB listening")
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
        listening = self.listeners("db")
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

    def start_instruments(self) -> None:
        for host in DEVICES:
            self.start_simulator(host)
        direct = self.direct_scans()
        self.hold_line("mono1")
        marks = {host: self.traces[host].mark() for host in DEVICES}
        for host in DEVICES:
            self.start_server(host)
        for host, device in DEVICES.items():
            ended = self.operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
            check(ended["state"] == "ON", f"{device} started {ended}: {self.operator.ok('status', name=device)}")
            sent = moving_commands(self.traces[host].commands(marks[host]))
            check(sent == [], f"the server on {host} sent {sent} at its start")
        self.direct_seconds = direct
        print("PASS: both servers registered with tango_admin, started from the unit as tango, ON, with no move "
              "sent at start", flush=True)

    # -- the load's subscribers (subscriber.py) ------------------------------------

    def subscribers_ready(self, subscribers: List[subprocess.Popen]) -> None:
        """Waits until each subscriber has said "ready"."""
        for i, subscriber in enumerate(subscribers):
            assert subscriber.stdout is not None
            said = subscriber.stdout.readline().decode().strip()
            check(said == "ready", f"subscriber {i} is {said or 'gone'}:\n{self.log(f'subscriber-{i}.log')}")

    def subscriber_reports(self, subscribers: List[subprocess.Popen]) -> List[dict]:
        """Tells every subscriber to stop, and answers each one's report."""
        for subscriber in subscribers:
            assert subscriber.stdin is not None
            subscriber.stdin.write(b"stop\n")
            subscriber.stdin.flush()
        reports = []
        for i, subscriber in enumerate(subscribers):
            assert subscriber.stdout is not None
            line = subscriber.stdout.readline()
            check(bool(line), f"subscriber {i} ended without a report:\n{self.log(f'subscriber-{i}.log')}")
            reports.append(json.loads(line))
            subscriber.wait(timeout=30)
        return reports

    # -- what the set-up and the scenarios look at --------------------------------

    def log(self, name: str) -> str:
        """The end of the log file `name` in the test's folder."""
        try:
            with open(os.path.join(self.folder, name), errors="replace") as log:
                return log.read()[-4000:]
        except OSError:
            return ""

    def listeners(self, host: str, program: str = "") -> set:
        """The address:port pairs that `host` listens on with TCP, of the
        programs whose name holds `program`."""
        found = set()
        for line in self.hosts[host].run(["ss", "-ltnpH"]).stdout.splitlines():
            if program in line:
                found.add(line.split()[3])
        return found

    def listening(self, host: str, address: str) -> bool:
        return address in self.listeners(host)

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
