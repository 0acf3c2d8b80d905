"""The facility's hosts, made by the test itself: every host a network
namespace and a UTS namespace (its own host name) of its own, inside the
test's unprivileged user, network, mount and PID namespaces, each host linked
to a bridge of the test's network namespace, which routes between the
control network and the outside one. Nothing here leaves the test's network
namespace: the addresses are documentation ranges that exist only inside.

A host's processes run through `nsenter` into its namespaces; a process that
runs as another account (mysql, tango, operator, guest) runs in a user
namespace nested in the test's, in which its uid is that account's, so that
the account's name is what the process finds for its effective uid. Such an
account has no more rights than the test's own: the nesting maps it to the
test's uid 0, which is the account that runs the test.
"""

from __future__ import annotations

import os
import pwd
import signal
import subprocess
import sys
import threading
import time
from typing import Dict, List, Optional, Sequence, Tuple

# The Tango tests' support (tests/tango) gives the waits; the facility's
# files take wait_until from here.
TANGO_TESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tango")
if TANGO_TESTS not in sys.path:
    sys.path.append(TANGO_TESTS)
from tango_support import wait_until  # noqa: E402

CONTROL_BRIDGE = "control"
OUTSIDE_BRIDGE = "outside"


def run(args: Sequence[str], **kwargs) -> subprocess.CompletedProcess:
    """Runs `args` to its end; a failure raises with its output."""
    result = subprocess.run(list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} ended with {result.returncode}:\n{result.stdout}")
    return result


def as_account(name: str) -> List[str]:
    """The command prefix that runs a program as the account `name`."""
    account = pwd.getpwnam(name)
    return ["unshare", "--user", f"--map-user={account.pw_uid}", f"--map-group={account.pw_gid}", "--"]


class Host:
    """A host: network and UTS namespaces held open by a process that only
    sleeps, with one interface on `bridge` at `address`/24 and a default
    route through the test's namespace."""

    def __init__(self, name: str, address: str, bridge: str, gateway: str, log_folder: str) -> None:
        self.name = name
        self.address = address
        self.log_folder = log_folder
        self.processes: List[subprocess.Popen] = []
        self._holder = subprocess.Popen(
            ["unshare", "--net", "--uts", "--", "sh", "-c", 'hostname "$0" && exec sleep infinity', name],
            stdin=subprocess.DEVNULL)
        wait_until(lambda: self._in_own_namespaces(), 10, f"the namespaces of host {name}")
        link = f"{name[:11]}0"
        run(["ip", "link", "add", link, "type", "veth", "peer", "name", "eth0", "netns", str(self._holder.pid)])
        run(["ip", "link", "set", link, "master", bridge, "up"])
        for step in (["ip", "link", "set", "lo", "up"], ["ip", "link", "set", "eth0", "up"],
                     ["ip", "addr", "add", f"{address}/24", "dev", "eth0"],
                     ["ip", "route", "add", "default", "via", gateway]):
            self.run(step)

    def _in_own_namespaces(self) -> bool:
        try:
            theirs = os.readlink(f"/proc/{self._holder.pid}/ns/uts")
        except OSError:
            return False
        return theirs != os.readlink("/proc/self/ns/uts") and self.hostname_set()

    def hostname_set(self) -> bool:
        result = subprocess.run(self.prefix() + ["hostname"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        return result.stdout.strip() == self.name

    def namespaces(self) -> List[str]:
        return [os.readlink(f"/proc/{self._holder.pid}/ns/{kind}") for kind in ("net", "uts")]

    def prefix(self, account: Optional[str] = None) -> List[str]:
        inside = ["nsenter", f"--target={self._holder.pid}", "--net", "--uts", "--"]
        return inside + (as_account(account) if account else [])

    def run(self, args: Sequence[str], account: Optional[str] = None, check: bool = True,
            env: Optional[Dict[str, str]] = None, timeout: float = 120) -> subprocess.CompletedProcess:
        """Runs `args` on this host to its end, answering its output (standard
        error in it)."""
        command = self.prefix(account) + list(args)
        result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, env=env, timeout=timeout)
        if check and result.returncode != 0:
            raise RuntimeError(f"on {self.name}: {' '.join(args)} ended with {result.returncode}:\n{result.stdout}")
        return result

    def start(self, args: Sequence[str], log: str, account: Optional[str] = None,
              env: Optional[Dict[str, str]] = None, **kwargs) -> subprocess.Popen:
        """Starts `args` on this host, its output into the log file `log` in
        the test's folder; ended with the host. `unshare` and `nsenter` put
        the program in their own place, so the process is the program's."""
        path = os.path.join(self.log_folder, log)
        with open(path, "ab") as output:
            process = subprocess.Popen(self.prefix(account) + list(args), stdin=kwargs.pop("stdin", subprocess.DEVNULL),
                                       stdout=kwargs.pop("stdout", output), stderr=output, env=env, **kwargs)
        self.processes.append(process)
        return process

    def close(self) -> None:
        for process in reversed(self.processes):
            stop(process)
        stop(self._holder)


def stop(process: subprocess.Popen, timeout: float = 10) -> Optional[int]:
    """Ends `process` with SIGTERM, and with SIGKILL if it does not end in
    `timeout` s; answers its exit status."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class Network:
    """The control network's bridge and the outside one, in the test's own
    namespace, which routes between them as a facility's router does."""

    def __init__(self, control_gateway: str, outside_gateway: str) -> None:
        run(["ip", "link", "set", "lo", "up"])
        for bridge, gateway in ((CONTROL_BRIDGE, control_gateway), (OUTSIDE_BRIDGE, outside_gateway)):
            run(["ip", "link", "add", bridge, "type", "bridge"])
            run(["ip", "addr", "add", f"{gateway}/24", "dev", bridge])
            run(["ip", "link", "set", bridge, "up"])
        with open("/proc/sys/net/ipv4/ip_forward", "w") as forward:
            forward.write("1\n")


class Unit:
    """A systemd template unit's [Service] section as a supervisor runs it:
    ExecStart with %i and ${VARIABLE} expanded, Environment and
    EnvironmentFile, User, Restart=on-failure and RestartSec. `paths` maps
    the unit's installed paths to those of the test's folder, and `program`
    (the end of the installed program's path, and the program to run)
    ExecStart's program to the build's: all that differs from the system's
    manager."""

    def __init__(self, unit_file: str, instance: str, paths: Dict[str, str], program: Tuple[str, str]) -> None:
        self.instance = instance
        self.program = program
        self.settings: Dict[str, List[str]] = {}
        section = ""
        with open(unit_file) as unit:
            for line in unit:
                line = line.strip()
                if not line or line.startswith(("#", ";")):
                    continue
                if line.startswith("["):
                    section = line
                    continue
                if section == "[Service]" and "=" in line:
                    key, value = line.split("=", 1)
                    self.settings.setdefault(key.strip(), []).append(self._specifiers(value.strip(), paths))

    def _specifiers(self, value: str, paths: Dict[str, str]) -> str:
        value = value.replace("%i", self.instance).replace("%%", "%")
        for installed, here in paths.items():
            value = value.replace(installed, here)
        return value

    def one(self, key: str) -> str:
        values = self.settings.get(key, [])
        if len(values) != 1:
            raise AssertionError(f"the unit has {len(values)} {key}= lines: {values}")
        return values[0]

    def environment(self) -> Dict[str, str]:
        found: Dict[str, str] = {}
        for line in self.settings.get("Environment", []):
            for assignment in line.split():
                key, value = assignment.split("=", 1)
                found[key] = value.strip('"')
        for path in self.settings.get("EnvironmentFile", []):
            optional = path.startswith("-")
            path = path.lstrip("-")
            if optional and not os.path.exists(path):
                continue
            with open(path) as variables:
                for line in variables:
                    line = line.strip()
                    if line and not line.startswith("#") and "=" in line:
                        key, value = line.split("=", 1)
                        found[key.strip()] = value.strip().strip('"')
        return found

    def command(self) -> List[str]:
        """ExecStart, split into words, each ${NAME} replaced by its value
        (one word, as systemd does)."""
        variables = self.environment()
        words = []
        for word in self.one("ExecStart").split():
            for name, value in variables.items():
                word = word.replace("${" + name + "}", value)
            if "${" in word:
                raise AssertionError(f"ExecStart uses a variable that nothing sets: {word}")
            words.append(word)
        installed, built = self.program
        if not words[0].endswith(installed):
            raise AssertionError(f"ExecStart runs {words[0]}, not the installed {installed}")
        return [built] + words[1:]


class Supervisor:
    """Runs a unit's command on a host as its manager would: as its User,
    started again RestartSec after it ends with a failure (Restart=on-failure:
    an exit status other than 0, or a signal), until stopped."""

    def __init__(self, host: Host, unit: Unit, log: str, env: Dict[str, str]) -> None:
        if unit.one("Restart") != "on-failure":
            raise AssertionError(f"the unit restarts {unit.one('Restart')}, not on failure")
        self.host = host
        self.unit = unit
        self.log = log
        self.env = dict(env)
        self.env.update(unit.environment())
        self.restart_s = float(unit.one("RestartSec").rstrip("s"))
        self.ends: List[int] = []  # the exit status of every run that ended: negative for a signal
        self._lock = threading.Lock()
        self._stopping = False
        self.process = self._start()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _start(self) -> subprocess.Popen:
        return self.host.start(self.unit.command(), self.log, account=self.unit.one("User"), env=self.env)

    def _watch(self) -> None:
        while True:
            with self._lock:
                process = self.process
            status = process.wait()
            with self._lock:
                if self._stopping:
                    return
                self.ends.append(status)
                if status == 0:
                    return
            time.sleep(self.restart_s)
            with self._lock:
                if self._stopping:
                    return
                self.process = self._start()

    def pid(self) -> int:
        with self._lock:
            return self.process.pid

    def stop(self) -> None:
        with self._lock:
            self._stopping = True
            process = self.process
        stop(process, timeout=15)
