"""The test's end of agent.py: a client program on one of the facility's
hosts, asked one request at a time."""

from __future__ import annotations

import json
import os
import select
import subprocess
import sys
from typing import Dict, Optional

from checks import fail
from hosts import Host, stop

HERE = os.path.dirname(os.path.abspath(__file__))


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
