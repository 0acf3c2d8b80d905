"""zarnex-sim --replay TRACE beside a test, as the Python and Tango tests
start it: its device path in ``port``, its exit status from ``wait()`` and
what it said on standard error from ``errors()``. ZARNEX_SIM names the
program."""

from __future__ import annotations

import os
import subprocess
import tempfile
from typing import List, Optional


class Replay:
    def __init__(self, trace: str, link: Optional[str] = None, own_trace: Optional[str] = None) -> None:
        simulator = os.environ.get("ZARNEX_SIM")
        if not simulator:
            raise RuntimeError("ZARNEX_SIM is not set: run the tests through ctest")
        arguments: List[str] = [simulator, "--replay", trace]
        if link is not None:
            arguments += ["--link", link]
        if own_trace is not None:
            arguments += ["--trace", own_trace]
        self._errors = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=self._errors,
                                        stdin=subprocess.DEVNULL, text=True)
        assert self.process.stdout is not None
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            self.process.wait(timeout=10)
            raise RuntimeError(f"the replay did not start: {self.errors()}")

    def wait(self, timeout: float = 30.0) -> int:
        """The exit status of a replay that ends by itself: followed to the
        trace's end and closed (0), or departed and closed (1)."""
        return self.process.wait(timeout=timeout)

    def errors(self) -> str:
        self._errors.seek(0)
        return self._errors.read()

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stdout is not None:
            self.process.stdout.close()
        self._errors.close()

    def __enter__(self) -> "Replay":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()
