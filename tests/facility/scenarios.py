"""The facility's scenarios. Each is one function that takes the facility
once it is set up (facility.py): it checks what a facility meets, prints its
PASS line, and leaves its figures in `facility.figures` for the runner
(facility_test.py) to print, lines starting "facility:" or "latency:". The
runner walks SCENARIOS in order, and each scenario starts where the one
before left the facility.

A new scenario is a function here and its entry in SCENARIOS."""

from __future__ import annotations

import os
import signal
import statistics
import subprocess
import sys
import time
from typing import Dict, List, Tuple

from checks import check
from facility import Facility
from hosts import stop, wait_until
from layout import ADDRESSES, DATABASE_PORT, DEVICES, IDENTIFIERS, SCAN, SCAN_START, SERVER, SERVER_PORT, position
from line_trace import moving_commands

HERE = os.path.dirname(os.path.abspath(__file__))
SUBSCRIBERS = 20
READ_RATE_HZ = 10.0
DATABASE_DOWN_S = 10.0


def percentile(values: List[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p / 100 * len(ordered)))]


def fence(facility: Facility) -> None:
    """The nftables fence put on the instrument hosts: the outside host
    reaches mono1's server before it and no port of either server after it,
    client reaches them all, and an outside Tango client cannot read a
    device."""
    # Without the fence the outside host reaches the server: the route is
    # there, so a refusal after it is the fence's.
    check(facility.connect("outside", ADDRESSES["mono1"], SERVER_PORT) == "connected",
          "the outside host cannot reach mono1 even without the fence")
    for host in DEVICES:
        facility.hosts[host].run(["nft", "-f", os.path.join(facility.source, "docs", "tango-fence.nft")])
    for host in DEVICES:
        ports = sorted(int(address.rsplit(":", 1)[1]) for address in facility.listeners(host, "ZarnexMonochrom"))
        check(SERVER_PORT in ports and len(ports) >= 2, f"the server on {host} listens on {ports}")
        for port in ports:
            outside = facility.connect("outside", ADDRESSES[host], port)
            check(outside in ("ConnectionRefusedError", "TimeoutError"),
                  f"the outside host connected to {host}:{port} through the fence: {outside}")
            inside = facility.connect("client", ADDRESSES[host], port)
            check(inside == "connected", f"client cannot connect to {host}:{port}: {inside}")
        facility.figures.append(f"facility: {host}'s fence: ports {ports} (CORBA {SERVER_PORT}, the rest events) "
                                f"refused to the outside host, open to client")
    # A Tango client outside finds the device in the database, which is not
    # fenced, and cannot reach the device itself.
    stranger = facility.agent("outside", None)
    error = stranger.refused("read", name=DEVICES["mono1"], attribute="Position")
    check("API_CantConnectToDevice" in error["reasons"] or "API_CorbaException" in error["reasons"],
          f"the outside client's read failed otherwise: {error}")
    stranger.close()
    print("PASS: nftables on mono1 and mono2 refuses the outside host on every port of the servers, "
          "client connects", flush=True)


def names(facility: Facility) -> None:
    """Both devices found by name through the database, each served from
    its own host by its own instrument, and moved at the same time."""
    operator = facility.operator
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
    facility.figures.append(f"facility: the two moves by name overlapped for {overlap:.2f} s")
    # What the journal holds of each (the unit's -v2: INFO).
    for host, device in DEVICES.items():
        logged = [line for line in facility.log(f"server-{host}.log").splitlines()
                  if " INFO " in line and f"wavelength move to {targets[device]:.1f} nm ended" in line]
        check(len(logged) == 1, f"the server on {host} logged its move's end {len(logged)} times:\n"
                                f"{facility.log(f'server-{host}.log')}")
    print("PASS: both devices found by name through the database, moved at the same time, each read back at "
          "its own table position", flush=True)


def scan_both(facility: Facility) -> Tuple[dict, Dict[str, Tuple[int, int]]]:
    """The scan on both instruments, driven by the operator's client: its
    result and each trace's window."""
    operator = facility.operator
    marks = {host: facility.traces[host].mark() for host in DEVICES}
    result = operator.ok("scan", names=list(DEVICES.values()), points=SCAN)
    windows = {host: (marks[host], facility.traces[host].mark()) for host in DEVICES}
    for host, device in DEVICES.items():
        check("error" not in result[device], f"the scan on {device} failed: {result[device]}")
        expected = [position(host, point) for point in SCAN]
        check(result[device]["positions"] == expected,
              f"the scan on {device} ended at {result[device]['positions']}, not {expected}")
    return result, windows


def to_scan_start(facility: Facility) -> None:
    operator = facility.operator
    operator.ok("together", moves={device: SCAN_START for device in DEVICES.values()})


def load(facility: Facility) -> None:
    """The scan on both instruments alone, then with SUBSCRIBERS guests
    subscribing to change and archive events and reading Position at
    READ_RATE_HZ: every subscriber sees every MOVING and ON of each kind, no
    read fails, and the line carries the same commands as with no readers. Figures: the read latency, and each
    scan's time against the same scan through the library directly."""
    to_scan_start(facility)
    quiet, quiet_windows = scan_both(facility)

    to_scan_start(facility)
    # Change events, as a panel takes them, and archive events, as HDB++
    # does: none of them needs polling set up.
    subscribers = [facility.hosts["client"].start(
        [sys.executable, os.path.join(HERE, "subscriber.py"), str(READ_RATE_HZ), "--archive", *DEVICES.values()],
        f"subscriber-{i}.log", account="guest", env=facility.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        for i in range(SUBSCRIBERS)]
    facility.subscribers_ready(subscribers)
    loaded, loaded_windows = scan_both(facility)
    reports = facility.subscriber_reports(subscribers)

    # Every subscriber: every MOVING and every return to ON, the scan's
    # wavelengths in order, no read failed.
    states = ["ON"] + ["MOVING", "ON"] * len(SCAN)
    latencies: List[float] = []
    for i, report in enumerate(reports):
        check(report["read_errors"] == [], f"subscriber {i}'s reads failed: {report['read_errors'][:5]}")
        check(report["event_errors"] == [], f"subscriber {i}'s events failed: {report['event_errors'][:5]}")
        for kind in report["states"]:
            for device in DEVICES.values():
                seen = report["states"][kind][device]
                check(seen == states, f"subscriber {i} saw the {kind} states {seen} of {device}, not {states}")
                values = [value for value, _ in report["wavelengths"][kind][device]]
                distinct = [v for k, v in enumerate(values) if k == 0 or v != values[k - 1]]
                check(distinct == [SCAN_START] + SCAN,
                      f"subscriber {i} saw the {kind} wavelengths {distinct} of {device}, not the scan's")
                last = report["wavelengths"][kind][device][-1]
                check(last[1] == "ATTR_VALID", f"subscriber {i}'s last {kind} wavelength of {device} is {last}")
        for device_latencies in report["latencies_ms"].values():
            latencies += device_latencies
    reads_per_subscriber = min(sum(len(v) for v in report["latencies_ms"].values()) for report in reports)
    check(reads_per_subscriber >= len(DEVICES) * READ_RATE_HZ * 5,
          f"a subscriber read only {reads_per_subscriber} times during a scan")

    # The readers sent nothing down the line: the scan's commands are
    # those of the scan without them, the idle refreshes apart.
    for host in DEVICES:
        alone, alone_refreshes = facility.traces[host].without_refreshes(*quiet_windows[host])
        under, under_refreshes = facility.traces[host].without_refreshes(*loaded_windows[host])
        check(under == alone, f"{host}'s line traffic under {SUBSCRIBERS} readers differs from the scan alone:\n"
                              f"alone: {alone}\nunder load: {under}")
        facility.figures.append(
            f"facility: {host}'s line during a scan: {len(alone)} commands alone and {len(under)} with "
            f"{SUBSCRIBERS} subscribers reading, the same; idle refreshes {alone_refreshes} and {under_refreshes}")

    facility.figures.append(
        f"latency: facility Position reads by {SUBSCRIBERS} subscriber processes at {READ_RATE_HZ:g} Hz on both "
        f"devices during a scan: median {statistics.median(latencies):.2f} ms, 99th percentile "
        f"{percentile(latencies, 99):.2f} ms, longest {max(latencies):.2f} ms over {len(latencies)} reads, "
        f"none failed")
    for host, device in DEVICES.items():
        direct = facility.direct_seconds[host]
        facility.figures.append(
            f"facility: {host}'s {len(SCAN)}-point scan: {direct:.2f} s through the library directly, "
            f"{quiet[device]['seconds']:.2f} s through Tango (ratio {quiet[device]['seconds'] / direct:.3f}), "
            f"{loaded[device]['seconds']:.2f} s through Tango with {SUBSCRIBERS} subscribers "
            f"(ratio {loaded[device]['seconds'] / direct:.3f}; the goal is 1.05 at most)")
    print(f"PASS: {SUBSCRIBERS} subscribers saw every MOVING and ON of both scans in change and archive events, no "
          f"read failed, and the line carried what it carries with no readers", flush=True)


def access(facility: Facility) -> None:
    """Access control: operator on client writes; guest and root on
    client, operator on mono1 and on db read and are refused a move; a guest
    that skips the client library's check moves anyway. mono1 stands where
    the load's scan left it."""
    operator = facility.operator
    device = DEVICES["mono1"]
    check(operator.ok("user") == "operator", "the operator's client runs as another account")
    check(operator.ok("info", name=device)["access"] == "ACCESS_WRITE", "operator on client may not write")
    for host, account in (("client", "guest"), ("client", None), ("mono1", "operator"), ("db", "operator")):
        reader = facility.agent(host, account)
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
    hostile = facility.agent("client", "guest", SUPER_TANGO="true")
    check(hostile.ok("write", name=device, attribute="Wavelength", value=700.0) == "MOVING",
          "a guest that skips the client library's check did not move the instrument")
    check(operator.ok("wait", name=device, until=["ON"])["state"] == "ON", "the guest's move did not end ON")
    hostile.close()
    facility.figures.append("facility: guest with SUPER_TANGO=true in its environment moved mono1: access control "
                            "is the client library's, the fence the network's")
    print("PASS: operator on client writes; guest and root on client, operator on mono1 and db read and are "
          "refused Wavelength and Home with API_ReadOnlyMode", flush=True)


def property_in_database(facility: Facility) -> None:
    """A property set wrong in the database: Init puts the device in FAULT
    saying which, and that Init reads the properties again; once it is
    corrected, Init brings the device back ON, with no move sent."""
    operator = facility.operator
    host, device = "mono1", DEVICES["mono1"]
    admin = dict(facility.env, SUPER_TANGO="true")
    db = facility.hosts["db"]
    mark = facility.traces[host].mark()
    db.run(["tango_admin", "--add-property", device, "Node", "many"], env=admin)
    operator.ok("command", name=device, command="Init")
    wrong = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
    status = operator.ok("status", name=device)
    check(wrong["state"] == "FAULT" and "Node does not read" in status and "Init reads the properties again" in status,
          f"{device} with Node 'many' is {wrong['state']}: {status}")
    db.run(["tango_admin", "--delete-property", device, "Node"], env=admin)
    operator.ok("command", name=device, command="Init")
    back = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
    check(back["state"] == "ON", f"{device} after the property's correction is {back}: "
                                 f"{operator.ok('status', name=device)}")
    sent = moving_commands(facility.traces[host].commands(mark))
    check(sent == [], f"the Inits sent {sent}")
    facility.figures.append(f"facility: {device} with a wrong property in the database: {status}")
    print("PASS: a property set wrong in the database put the device in FAULT saying so and that Init reads it "
          "again; corrected, Init brought it back ON", flush=True)


def kill_server(facility: Facility) -> None:
    """mono1's server killed with SIGKILL during a move: its unit
    starts it again, it comes back ON with no move sent, and the operator's
    kept proxy moves the instrument again."""
    operator = facility.operator
    host, device = "mono1", DEVICES["mono1"]
    supervisor = facility.supervisors[host]
    before = facility.traces[host].mark()
    check(operator.ok("write", name=device, attribute="Wavelength", value=900.0) == "MOVING",
          "the move before the kill did not start")
    # Killed once the move's first stage has gone to the controller.
    wait_until(lambda: moving_commands(facility.traces[host].commands(before))[:2] ==
               [f"LA{position(host, 900.0) + 1200}", "M"], 10, "the move sent")
    check(operator.ok("state", name=device) == "MOVING", "the move ended before the kill")
    killed = supervisor.pid()
    os.kill(killed, signal.SIGKILL)
    wait_until(lambda: supervisor.ends[-1:] == [-signal.SIGKILL], 10, "the supervisor sees the kill")
    facility.release_line()
    mark = facility.traces[host].mark()
    wait_until(lambda: supervisor.pid() != killed, 30, "the supervisor starts the server again")
    back = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
    check(back["state"] == "ON", f"the restarted server is {back}: {operator.ok('status', name=device)}")
    sent = moving_commands(facility.traces[host].commands(mark))
    check(sent == [], f"the restarted server sent {sent} at its start")
    # The same proxy, which the client kept, moves the instrument again.
    check(operator.ok("write", name=device, attribute="Wavelength", value=600.0) == "MOVING",
          "the kept proxy cannot move the restarted server's device")
    check(operator.ok("wait", name=device, until=["ON", "FAULT"])["state"] == "ON", "the move after the restart")
    check(operator.ok("read", name=device, attribute="Position")["value"] == position(host, 600.0),
          "the move after the restart ended elsewhere")
    facility.figures.append(f"facility: after kill -9 of {device}'s server the client's proxy answered again "
                            f"{back['seconds']:.1f} s later ({len(back['failures'])} failed state reads meanwhile, "
                            f"RestartSec {supervisor.restart_s:g} s)")
    print("PASS: a server killed with SIGKILL during a move was started again by its unit, came back ON with no "
          "move sent, and the client's kept proxy went on", flush=True)


def database_down(facility: Facility) -> None:
    """DataBaseds and MariaDB stopped for DATABASE_DOWN_S: the
    clients that hold their devices read and move them, a new client is told
    the database cannot be reached, and after the restart new clients read
    and move."""
    operator = facility.operator
    assert facility.databaseds is not None and facility.mariadb is not None
    down = time.monotonic()
    stop(facility.databaseds)
    stop(facility.mariadb)
    newcomer = facility.agent("client", "operator")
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
    facility.start_mariadb()
    facility.start_databaseds()
    # TangoAccessControl keeps the MariaDB connection it opened at its
    # start ("Server has gone away" once MariaDB has restarted): it is
    # started again with MariaDB, as the deployment's unit dependency
    # does, after a look at what a client meets before that.
    before = facility.agent("client", "operator")
    for device in DEVICES.values():
        check(before.ok("state", name=device) == "ON", f"a new client after the restart finds {device} otherwise")
    access_before = before.ok("info", name=DEVICES["mono1"])["access"]
    before.close()
    assert facility.access_control is not None
    stop(facility.access_control)
    facility.start_access_control()
    after = facility.agent("client", "operator")
    for host, device in DEVICES.items():
        check(after.ok("info", name=device)["access"] == "ACCESS_WRITE",
              f"operator on client may not write {device} after the database's restart")
    moved = after.ok("together", moves={DEVICES["mono1"]: 450.0})
    check(moved["positions"][DEVICES["mono1"]] == position("mono1", 450.0), "a new client's move after the restart")
    after.close()
    facility.figures.append(f"facility: DataBaseds and MariaDB down for {down_for:.1f} s; a new client was "
                            f"told: {named[0]}")
    facility.figures.append(f"facility: after MariaDB's restart, before TangoAccessControl's, operator on client had "
                            f"{access_before}")
    print("PASS: with the database down the clients holding their devices read and moved them, a new client "
          "was told the database cannot be reached, and after the restart new clients read and move", flush=True)


def hang_up(facility: Facility) -> None:
    """mono2's line hung up (its simulator stopped): the device goes to
    FAULT naming its port and refuses a move, and Init brings it back ON once
    the simulator is there again, with no move sent."""
    operator = facility.operator
    host, device = "mono2", DEVICES["mono2"]
    stop(facility.sims[host])
    ended = operator.ok("wait", name=device, until=["FAULT"], timeout=30)
    check(ended["state"] == "FAULT", f"{device} is {ended} after its line hung up")
    status = operator.ok("status", name=device)
    check(facility.serial_port(host) in status and "hung up" in status, f"the FAULT's Status: {status}")
    refused = operator.refused("write", name=device, attribute="Wavelength", value=500.0)
    check(any("FAULT" in desc for desc in refused["descs"]), f"a move in FAULT was refused otherwise: {refused}")
    facility.start_simulator(host)
    operator.ok("command", name=device, command="Init")
    back = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
    check(back["state"] == "ON", f"{device} after Init is {back}: {operator.ok('status', name=device)}")
    sent = moving_commands(facility.traces[host].commands())
    check(sent == [], f"the Init sent {sent}")
    facility.figures.append(f"facility: {device} after its line hung up: {status}")
    print("PASS: a hung-up line put the device in FAULT naming its port, and Init brought it back ON with the "
          "simulator", flush=True)


def starter(facility: Facility) -> None:
    """mono2's server handed from its unit to Tango's Starter on mono2, set
    up as the deployment guide says: Starter/mono2 (device tango/admin/mono2)
    running as tango with StartDsPath the server's folder, then the server
    registered to the host as controlled, at start-up level 1. The operator,
    as Astor does, starts it with DevStart, finds it in DevGetRunningServers
    and the device ON with no move sent, stops it with DevStop (Starter's
    Kill on the server's admin device, which the access rules give the tango
    account on the instrument hosts), starts it again, and stops it."""
    operator = facility.operator
    host, device = "mono2", DEVICES["mono2"]
    server = f"{SERVER}/{host}"
    admin_device = f"tango/admin/{host}"
    check(operator.ok("state", name=device) == "ON", "mono2 is not ON before the hand-over")
    unit = facility.supervisors.pop(host)
    unit.stop()
    check(unit.process.returncode == 0, f"mono2's server ended with {unit.process.returncode} on SIGTERM")
    wait_until(lambda: "error" in operator.ask("state", name=device), 30, "mono2's unit stopped")

    db = facility.hosts["db"]
    admin = dict(facility.env, SUPER_TANGO="true")
    logs = os.path.join(facility.folder, "starter-logs")
    os.makedirs(logs)
    # As tango-starter's init script registers it, with the guide's StartDsPath.
    db.run(["tango_admin", "--add-server", f"Starter/{host}", "Starter", admin_device], env=admin)
    for name, value in (("StartDsPath", os.path.dirname(facility.server)), ("LogFileHome", logs)):
        db.run(["tango_admin", "--add-property", admin_device, name, value], env=admin)
    starter_process = facility.hosts[host].start(["/usr/lib/tango/Starter", host], f"starter-{host}.log",
                                                 account="tango", env=facility.env)
    operator.ok("wait", name=admin_device, until=["ON", "ALARM", "MOVING", "FAULT", "UNKNOWN"], timeout=60)
    db.run([sys.executable, os.path.join(HERE, "server_info.py"), server, host, "1"], env=admin)

    def running() -> List[str]:
        return operator.ok("command", name=admin_device, command="DevGetRunningServers", argument=True) or []

    def listed() -> List[str]:
        """The server's line of Starter's Servers: its state (ON running,
        MOVING starting or stopping, FAULT stopped), controlled, level."""
        lines = operator.ok("read", name=admin_device, attribute="Servers")["value"] or []
        return next((line.split("\t")[1:] for line in lines if line.split("\t")[0] == server), [])

    started_for = []
    for _ in range(2):
        mark = facility.traces[host].mark()
        began = time.monotonic()
        operator.ok("command", name=admin_device, command="DevStart", argument=server)
        wait_until(lambda: server in running(), 60, f"{server} in DevGetRunningServers after DevStart")
        back = operator.ok("wait", name=device, until=["ON", "FAULT"], timeout=60)
        check(back["state"] == "ON", f"{device} started by Starter is {back}: {operator.ok('status', name=device)}")
        started_for.append(time.monotonic() - began)
        sent = moving_commands(facility.traces[host].commands(mark))
        check(sent == [], f"the server started by Starter sent {sent} at its start")
        check(listed()[:3] == ["ON", "1", "1"], f"Starter lists {server} as {listed()}, not ON, controlled, at level 1")
        operator.ok("command", name=admin_device, command="DevStop", argument=server)
        wait_until(lambda: server not in running() and listed()[:1] == ["FAULT"], 60,
                   f"{server} stopped after DevStop: Starter lists it {listed()}")
        stopped = operator.ok("command", name=admin_device, command="DevGetStopServers", argument=True)
        check(server in stopped, f"after DevStop Starter lists {stopped} as stopped")
        wait_until(lambda: "error" in operator.ask("state", name=device), 30, f"{device} gone after DevStop")
    stop(starter_process)
    facility.figures.append(f"facility: Starter on {host} had {server} ON "
                            f"{' and '.join(f'{s:.1f} s' for s in started_for)} after DevStart; DevStop stopped it "
                            "each time")
    print("PASS: Starter on mono2 started its server with DevStart, listed it running, the device ON with no move "
          "sent; DevStop stopped it; and again", flush=True)


# In this order: the fence first, so that every scenario after it runs
# behind it; access after the load, whose scan leaves mono1 where access
# reads it; the faults, then mono2's server handed to Starter, last.
SCENARIOS = [
    fence,
    names,
    load,
    access,
    property_in_database,
    kill_server,
    database_down,
    hang_up,
    starter,
]
