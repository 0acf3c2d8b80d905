#!/bin/sh
# The Wine prefix that the Windows tests of one kind share in a test run: a
# 32-bit Windows, or a 64-bit one with WINEARCH=win64 and ZARNEX_WINE naming
# the 64-bit loader (wine_environment.sh).
#   wine_prefix.sh make PREFIX   makes it afresh, set up without the Mono and
#                                Gecko installers, with a wineserver that
#                                outlives each test's program
#   wine_prefix.sh stop PREFIX   stops that wineserver at the end of the run
#   wine_prefix.sh serve PREFIX  starts the wineserver unless it runs already
#
# The wineserver is always started here, with its output in a log file: one
# started by a test's program would keep that test's output open, and ctest
# waiting for it, until the server ended.
set -eu
command="$1"
prefix="$2"
. "$(dirname "$0")/wine_environment.sh"
wine_environment "$prefix"

serve() {
    # Exits at once, with status 2, when the prefix's server runs already.
    wineserver -p60 </dev/null >>"$prefix.wineserver.log" 2>&1 || true
}

case "$command" in
    make)
        # A server of the previous run's prefix would serve the new one.
        if [ -d "$prefix" ]; then
            wineserver -k 2>/dev/null || true
            rm -rf "$prefix"
        fi
        mkdir -p "$prefix"
        rm -f "$prefix.wineserver.log"
        serve
        if ! "$wine" wineboot -i </dev/null >"$prefix.wineboot.log" 2>&1; then
            cat "$prefix.wineboot.log" >&2
            exit 1
        fi
        test -d "$prefix/dosdevices"
        echo "Wine prefix ready: $prefix, $wine_version"
        ;;
    serve) serve ;;
    stop) wineserver -k 2>/dev/null || true ;;
    *) echo "usage: wine_prefix.sh make|serve|stop PREFIX" >&2; exit 2 ;;
esac
