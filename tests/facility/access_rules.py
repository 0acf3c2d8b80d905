"""The facility's access-control rules, as docs/tango-deployment.md sets them:
TangoAccessControl registered as the control system's AccessControl
service; every account on every host may only read; the operator account,
from the client host's address, may write every device; the account the
device servers and Tango's Starter run as, from the instrument hosts'
addresses, may write the database device (to export its devices at start)
and the servers' admin devices (Starter stops a server with its admin
device's Kill).

    SUPER_TANGO=true access_rules.py OPERATOR CLIENT_ADDRESS SERVER_ACCOUNT SERVER_ADDRESS...

Run with Debian's python3 where TANGO_HOST names the database; SUPER_TANGO
lets the administrator's requests through once the rules are on.
"""

from __future__ import annotations

import sys

import tango


def main() -> None:
    operator, client_address, server_account, *server_addresses = sys.argv[1:]
    tango.Database().register_service("AccessControl", "tango", "sys/access_control/1")
    rules = tango.DeviceProxy("sys/access_control/1")
    # The schema's default gives every account write access to everything.
    rules.command_inout("RemoveDeviceForUser", ["*", "*/*/*", "write"])
    rules.command_inout("AddDeviceForUser", ["*", "*/*/*", "read"])
    rules.command_inout("AddAddressForUser", [operator, client_address])
    rules.command_inout("AddDeviceForUser", [operator, "*/*/*", "write"])
    for address in server_addresses:
        rules.command_inout("AddAddressForUser", [server_account, address])
    rules.command_inout("AddDeviceForUser", [server_account, "sys/database/*", "write"])
    rules.command_inout("AddDeviceForUser", [server_account, "dserver/*/*", "write"])
    for user in rules.command_inout("GetUsers"):
        print(user, list(rules.command_inout("GetAddressByUser", user)),
              list(rules.command_inout("GetDeviceByUser", user)))


if __name__ == "__main__":
    main()
