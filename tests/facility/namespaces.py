"""The test's own namespaces. The runner runs itself again in new user,
network, mount and PID namespaces (`outer`), and checks afterwards that none
of them is left. Inside, as PID 1 of them, it works in a tmpfs of its own
(`own_folder`), lists the namespaces that it and its hosts hold (`record`),
and checks at its end that no process of its PID namespace is left
(`leftover_processes`). Every process the test starts runs in that PID
namespace, which the kernel ends with the test; so do the mounts of its
mount namespace."""

from __future__ import annotations

import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import List

from hosts import run

# Set, in the namespaces, to the folder that the outer part made.
INSIDE = "ZARNEX_FACILITY_FOLDER"
FOLDER_PREFIX = "zf."  # short: omniORB's socket paths lie under the folder


def own_folder(outer_folder: str) -> str:
    """The test's working folder, a tmpfs in the test's mount namespace under
    the outer part's folder: it goes with the namespace."""
    folder = os.path.join(outer_folder, "w")
    os.mkdir(folder)
    run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", folder])
    return folder


def record(outer_folder: str, namespaces: List[str]) -> None:
    """Lists `namespaces` ("net:[N]") where the outer part looks for them."""
    with open(os.path.join(outer_folder, "namespaces"), "w") as listed:
        listed.write("\n".join(namespaces) + "\n")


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


def outer(script: str) -> int:
    """Runs `script` in new user, network, mount and PID namespaces, with
    INSIDE naming its folder, and checks that none of them is left after it."""
    sweep_stale_folders()
    folder = tempfile.mkdtemp(prefix=FOLDER_PREFIX)
    env = dict(os.environ, **{INSIDE: folder})
    libc = ctypes.CDLL(None, use_errno=True)

    def die_with_this_process() -> None:
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG: unshare ends if this process is killed

    # --kill-child: the namespaces' PID 1 is killed with unshare, and with it
    # every process of the PID namespace.
    test = subprocess.Popen(["unshare", "--user", "--map-root-user", "--net", "--mount", "--propagation", "private",
                             "--pid", "--fork", "--kill-child", "--mount-proc", sys.executable, script],
                            env=env, preexec_fn=die_with_this_process)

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
