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
a line hung up; and mono2's server handed from its unit to Tango's Starter,
which starts and stops it. Figures are printed (lines starting "facility:"), never
judged.

This file is the runner: the set-up, each scenario in turn, the tear-down.
Where the rest is:

- namespaces.py: the test's own user, network, mount and PID namespaces, and
  the checks that nothing of them is left;
- facility.py: the facility's set-up and tear-down, and what the scenarios
  use of it; layout.py its addresses, ports, devices and instruments;
- scenarios.py: the scenarios, one function each, in the list SCENARIOS that
  the runner walks;
- hosts.py: a host, its programs and its supervisor; agents.py with agent.py,
  a client program on a host; line_trace.py, a simulator's trace read back;
- access_rules.py, direct_scan.py and subscriber.py: programs that the set-up
  and the load run on the hosts.

    facility_test.py  (with ZARNEX_SIM, ZARNEX_TANGO_SERVER, ZARNEX_TANGO_UNIT,
                       ZARNEXLIB and ZARNEX_SOURCE in the environment; ctest
                       sets them)
"""

from __future__ import annotations

import glob
import os
import signal
import sys
import time
import traceback

import namespaces
from facility import Facility
from scenarios import SCENARIOS


def inside(outer_folder: str) -> int:
    """The test proper, as PID 1 of its own namespaces."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    # An administrator's tools (nft, mariadbd) live in sbin, which an
    # account's PATH may lack.
    os.environ["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin"
    folder = namespaces.own_folder(outer_folder)
    facility = Facility(folder)
    status = 1
    started = time.monotonic()
    step = "the set-up"
    try:
        facility.set_up_hosts()
        namespaces.record(outer_folder, facility.namespaces())
        facility.set_up_services()
        for scenario in SCENARIOS:
            step = scenario.__name__
            scenario(facility)
        status = 0
    except AssertionError as failure:
        print(f"FAIL: {step}: {failure}", flush=True)
    except Exception:
        print(f"FAIL: {step}: an error", flush=True)
        traceback.print_exc()
    finally:
        if status != 0:
            for log in sorted(glob.glob(os.path.join(folder, "*.log"))):
                print(f"--- {os.path.basename(log)} (its end)\n{facility.log(os.path.basename(log))}", flush=True)
        problems = facility.close()
        left = namespaces.leftover_processes()
        if left:
            problems.append(f"processes left: {left}")
        for problem in problems:
            print(f"FAIL: {problem}", flush=True)
            status = 1
        for figure in facility.figures:
            print(figure, flush=True)
        print(f"facility: the test ran {time.monotonic() - started:.0f} s", flush=True)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(inside(os.environ[namespaces.INSIDE]) if os.environ.get(namespaces.INSIDE)
             else namespaces.outer(os.path.abspath(__file__)))
