"""A Tango database of one's own on the loopback interface, for the long runs
of bench/: MariaDB in a data folder of its own (Debian's mariadb-server),
Debian's tango-db schema from its dbconfig install script, and DataBaseds
on a free port. Nothing of the system's MariaDB or Tango services is used or
touched; everything ends with `close`.

    database = PrivateDatabase(folder)
    database.add_server("ZarnexMonochromator/soak", "ZarnexMonochromator", ["test/zarnex/soak"])
    database.put_property("test/zarnex/soak", "SerialPort", "/dev/pts/3")
    env = database.env()        # TANGO_HOST for servers and clients
    ...
    database.close()
"""

from __future__ import annotations

import os
import pwd
import secrets
import shutil
import signal
import socket
import subprocess
import time
from typing import Dict, List, Optional

SCHEMA = "/usr/share/dbconfig-common/data/tango-db/install/mysql"
DATABASEDS = "/usr/lib/tango/DataBaseds"


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop(process: subprocess.Popen) -> None:
    """Ends `process` with SIGTERM, or SIGKILL if it has not ended in 30 s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def missing() -> List[str]:
    """What this machine lacks for a private database, as Debian's packages."""
    found = []
    if shutil.which("mariadbd", path="/usr/sbin:/usr/bin") is None:
        found.append("mariadb-server")
    if not os.path.exists(DATABASEDS) or not os.path.exists(SCHEMA):
        found.append("tango-db")
    return found


class PrivateDatabase:
    def __init__(self, folder: str) -> None:
        lacking = missing()
        if lacking:
            raise SystemExit(f"a Tango database of its own needs {' '.join(lacking)} (apt-get install)")
        self.folder = os.path.join(folder, "database")
        os.makedirs(self.folder)
        self.password = secrets.token_urlsafe(12)
        self.sql_port = free_port()
        self.port = free_port()
        self.socket = os.path.join(self.folder, "mysqld.sock")
        self.mariadb: Optional[subprocess.Popen] = None
        self.databaseds: Optional[subprocess.Popen] = None
        # mariadbd refuses root unless told: the database is this account's own.
        account = ["--user=" + pwd.getpwuid(os.geteuid()).pw_name] if os.geteuid() == 0 else []
        data = os.path.join(self.folder, "data")
        # MariaDB's temporary files in the folder too: two databases made at
        # once would otherwise meet in /tmp.
        self._run(["mariadb-install-db", "--no-defaults", f"--datadir={data}",
                   "--auth-root-authentication-method=normal", *account],
                  env=dict(os.environ, TMPDIR=self.folder))
        # The two SQL settings access control's inserts need, as the
        # deployment guide gives them.
        self.mariadb = subprocess.Popen(
            ["mariadbd", "--no-defaults", f"--datadir={data}", f"--socket={self.socket}", f"--port={self.sql_port}",
             "--bind-address=127.0.0.1", "--skip-name-resolve", "--sql-mode=NO_ENGINE_SUBSTITUTION",
             "--explicit-defaults-for-timestamp=OFF", f"--pid-file={os.path.join(self.folder, 'mariadb.pid')}",
             f"--tmpdir={self.folder}", *account],
            stdout=self._log("mariadb.log"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)
        self._wait(lambda: os.path.exists(self.socket), "MariaDB's socket")
        client = ["mariadb", "--no-defaults", f"--socket={self.socket}", "--user=root"]
        self._wait(lambda: subprocess.run(client + ["-e", "SELECT 1"], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0, "MariaDB answers")
        user = "'tango'@'127.0.0.1'"
        self._run(client + ["-e", f"CREATE DATABASE tango; CREATE USER {user} IDENTIFIED BY '{self.password}'; "
                                  f"GRANT ALL PRIVILEGES ON tango.* TO {user};"])
        with open(SCHEMA) as schema:
            subprocess.run(client + ["tango"], stdin=schema, check=True, stdout=subprocess.DEVNULL)
        self.databaseds = subprocess.Popen(
            [DATABASEDS, "2", "-ORBendPoint", f"giop:tcp:127.0.0.1:{self.port}"],
            env=dict(os.environ, MYSQL_USER="tango", MYSQL_PASSWORD=self.password,
                     MYSQL_HOST=f"127.0.0.1:{self.sql_port}", MYSQL_DATABASE="tango"),
            stdout=self._log("databaseds.log"), stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)
        self._run(["tango_admin", "--ping-database", "30"], env=self.env())

    @property
    def tango_host(self) -> str:
        return f"127.0.0.1:{self.port}"

    def env(self) -> Dict[str, str]:
        return dict(os.environ, TANGO_HOST=self.tango_host)

    def name(self, device: str) -> str:
        """A device's full name, which a client uses with no TANGO_HOST."""
        return f"tango://{self.tango_host}/{device}"

    def add_server(self, server: str, tango_class: str, devices: List[str]) -> None:
        for device in devices:
            self._run(["tango_admin", "--add-server", server, tango_class, device], env=self.env())

    def put_property(self, device: str, name: str, value: object) -> None:
        self._run(["tango_admin", "--add-property", device, name, str(value)], env=self.env())

    def close(self) -> None:
        for process in (self.databaseds, self.mariadb):
            if process is not None:
                stop(process)

    def _log(self, name: str):
        return open(os.path.join(self.folder, name), "ab")

    def _run(self, args: List[str], env: Optional[Dict[str, str]] = None) -> None:
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env,
                                stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise RuntimeError(f"{' '.join(args)} ended with {result.returncode}:\n{result.stdout}")

    def _wait(self, check, what: str, timeout: float = 60) -> None:
        deadline = time.monotonic() + timeout
        while not check():
            if self.mariadb is not None and self.mariadb.poll() is not None:
                raise RuntimeError(f"MariaDB ended: see {self.folder}/mariadb.log")
            if time.monotonic() > deadline:
                raise RuntimeError(f"not within {timeout} s: {what}")
            time.sleep(0.1)
