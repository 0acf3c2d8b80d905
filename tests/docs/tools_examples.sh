#!/bin/sh
# The examples that zarnex-tools ships (tools/examples/), as a user runs
# them: scan.sh against a simulated controller, with the built zarnex on the
# path, must end with its points measured; instrument.table must be what
# `zarnex info --save` writes for the simulated controller's table today.
#
#   tools_examples.sh SOURCE_DIR ZARNEX ZARNEX_SIM
set -eu
source_dir=$1 zarnex=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") simulator=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-tools-examples.XXXXXX")
sim_pid=""
trap 'if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
. "$source_dir/tests/support/wait_started.sh"
status=0

"$simulator" --link "$work/port" --instant --speed 200000 --homing-ms 500 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
wait_started "$sim_pid" "$work/sim.out" "$work/sim.err" "$work/port" || { echo "FAIL the simulator did not start" >&2; exit 1; }
mkdir "$work/bin" "$work/run"
ln -s "$zarnex" "$work/bin/zarnex"
if (cd "$work/run" && PATH="$work/bin:$PATH" sh "$source_dir/tools/examples/scan.sh" "$work/port") >"$work/scan.out" 2>&1 </dev/null; then
    tail -n 1 "$work/scan.out" | grep -qx 'scan.csv: 5 points' || { echo "FAIL scan.sh printed:" >&2; cat "$work/scan.out" >&2; status=1; }
    [ $status -ne 0 ] || echo "ok   scan.sh: $(tail -n 1 "$work/scan.out")" >&2
else
    echo "FAIL scan.sh:" >&2
    cat "$work/scan.out" >&2
    status=1
fi

"$zarnex" --sim info --save "$work/saved.table" >/dev/null 2>&1
if cmp -s "$work/saved.table" "$source_dir/tools/examples/instrument.table"; then
    echo "ok   instrument.table is what info --save writes" >&2
else
    echo "FAIL tools/examples/instrument.table is not what zarnex --sim info --save writes:" >&2
    diff "$source_dir/tools/examples/instrument.table" "$work/saved.table" >&2 || true
    status=1
fi
exit $status
