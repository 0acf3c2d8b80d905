"""A zarnex-sim of the test's own, on a pseudo-terminal of its own, so that
tests run side by side. The build tells the tests where things are through
the environment: ZARNEX_SIM (zarnex-sim), ZARNEX_TOOL (zarnex) and ZARNEXLIB
(the folder with both libraries)."""

from __future__ import annotations

import os
import subprocess
import tempfile
from typing import Iterable, List, Optional, Sequence


def tool_path(name: str) -> str:
    path = os.environ.get(name)
    if not path:
        raise RuntimeError(f"{name} is not set: run the tests through ctest")
    return path


class Simulator:
    """zarnex-sim with the given options; its device path in ``port``."""

    def __init__(self, *options: str, table: Optional[Sequence[int]] = None) -> None:
        self._table_file: Optional[str] = None
        arguments: List[str] = [tool_path("ZARNEX_SIM"), *options]
        if table is not None:
            self._table_file = write_table(table)
            arguments += ["--table", self._table_file]
        self._process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        assert self._process.stdout is not None
        self.port = self._process.stdout.readline().strip()
        if not self.port:
            self.stop()
            raise RuntimeError(f"zarnex-sim did not start: {arguments}")

    def wait_ended(self, timeout: float = 30.0) -> None:
        """Waits until the simulator has stopped by itself (--hangup-after):
        its side of the line is closed then."""
        self._process.wait(timeout=timeout)

    def kill(self) -> None:
        """Kills the simulator at once, as a line dies: its side of the
        pseudo-terminal closes, and the port hangs up."""
        if self._process.poll() is None:
            self._process.kill()

    def stop(self) -> None:
        if self._process.poll() is None:
            self._process.terminate()
            self._process.wait(timeout=10)
        if self._process.stdout is not None:
            self._process.stdout.close()
        if self._table_file is not None:
            os.unlink(self._table_file)
            self._table_file = None

    def __enter__(self) -> "Simulator":
        return self

    def __exit__(self, *exception: object) -> None:
        self.stop()


def write_table(table: Iterable[int]) -> str:
    """A table file as zarnex and zarnex-sim read it; the caller removes it."""
    descriptor, path = tempfile.mkstemp(suffix=".table", prefix="zarnex-python-")
    with os.fdopen(descriptor, "w") as out:
        out.write("\n".join(str(entry) for entry in table) + "\n")
    return path
