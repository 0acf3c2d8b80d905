"""Registers a server to its host's Starter, as docs/tango-deployment.md
does it (Astor's "Edit server" does the same): controlled by Starter, at a
start-up level; then asks the host's Starter to read its servers again.

    SUPER_TANGO=true server_info.py SERVER/INSTANCE HOST LEVEL

Run with Debian's python3 where TANGO_HOST names the database.
"""

from __future__ import annotations

import sys

import tango


def main() -> None:
    server, host, level = sys.argv[1], sys.argv[2], int(sys.argv[3])
    info = tango.DbServerInfo()
    info.name, info.host, info.mode, info.level = server, host, 1, level
    tango.Database().put_server_info(info)
    tango.DeviceProxy(f"tango/admin/{host}").UpdateServersInfo()


if __name__ == "__main__":
    main()
