#!/bin/sh
# Runs one Windows test program under Wine in the test run's prefix,
# optionally with a simulated controller of its own on a COM port of its own,
# and checks what the program wrote to standard output (which only the
# library writes to). The program's exit status is the count of its failed
# checks.
#
# The prefix is 32-bit, or 64-bit with WINEARCH=win64 and ZARNEX_WINE naming
# the 64-bit loader (wine_environment.sh); the output says which Wine ran the
# program.
#
#   run_under_wine.sh PREFIX PROGRAM.exe [OPTION]... [-- ARGUMENT...]
#     --sim SIMULATOR --com N     serve COMN with the simulator
#     --sim-option OPTION         pass OPTION on to the simulator (repeatable)
#     --stdout-contains TEXT      standard output holds TEXT
#     --stdout-crlf-lines N       it holds at least N lines ended by CR LF, and
#                                 none by CR CR LF (no text-mode translation)
#     --stdout FILE               keep standard output in FILE
#     --transcript FILE           keep the program's checks ("ok" and "FAIL"
#                                 lines of its standard error) in FILE, which
#                                 is removed first, so that a run that did not
#                                 get that far leaves none
set -eu
. "$(dirname "$0")/../support/wait_started.sh"
. "$(dirname "$0")/wine_environment.sh"

prefix="$1"
program="$2"
shift 2
sim=""
com=""
sim_options=""
contains=""
crlf_lines=""
keep_stdout=""
transcript=""
while [ $# -gt 0 ]; do
    case "$1" in
        --sim) sim="$2"; shift 2 ;;
        --com) com="$2"; shift 2 ;;
        --sim-option) sim_options="$sim_options
$2"; shift 2 ;;
        --stdout-contains) contains="$2"; shift 2 ;;
        --stdout-crlf-lines) crlf_lines="$2"; shift 2 ;;
        --stdout) keep_stdout="$2"; shift 2 ;;
        --transcript) transcript="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "run_under_wine.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

[ -z "$transcript" ] || { mkdir -p "$(dirname "$transcript")"; rm -f "$transcript"; }
wine_environment "$prefix"
echo "Wine: $wine_version" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-wine.XXXXXX")
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP INT TERM

if [ -n "$sim" ]; then
    # The simulator makes the link dosdevices/comN -> its pseudo-terminal and
    # removes it again when it stops.
    link="$prefix/dosdevices/com$com"
    old_ifs=$IFS
    IFS='
'
    # shellcheck disable=SC2086
    "$sim" --link "$link" $sim_options >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    IFS=$old_ifs
    if ! wait_started "$sim_pid" "$work/sim.out" "$work/sim.err" "$link"; then
        echo "the simulator did not start" >&2
        exit 1
    fi
    echo "COM$com -> $(head -n 1 "$work/sim.out")" >&2
fi

"$(dirname "$0")/wine_prefix.sh" serve "$prefix"
status=0
timeout 200 "$wine" "$program" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
cat "$work/stderr" >&2
[ -z "$keep_stdout" ] || cp "$work/stdout" "$keep_stdout"
[ -z "$transcript" ] || grep -E '^(ok  |FAIL) ' "$work/stderr" >"$transcript" || true
if [ $status -ne 0 ]; then
    echo "$(basename "$program") $*: exit status $status" >&2
    [ -s "$work/sim.err" ] && { echo "simulator:" >&2; cat "$work/sim.err" >&2; }
fi

if [ -n "$contains" ] && ! grep -Fq -- "$contains" "$work/stdout"; then
    echo "FAIL standard output does not hold \"$contains\"" >&2
    status=1
fi
if [ -n "$crlf_lines" ]; then
    cr=$(printf '\r')
    crlf=$(grep -c "$cr\$" "$work/stdout" || true)
    crcrlf=$(grep -c "$cr$cr\$" "$work/stdout" || true)
    if [ "$crlf" -lt "$crlf_lines" ] || [ "$crcrlf" -ne 0 ]; then
        echo "FAIL standard output: $crlf lines end with CR LF (at least $crlf_lines expected), $crcrlf with CR CR LF (none expected)" >&2
        status=1
    else
        echo "ok   standard output: the listing's $crlf CR LF line ends came through unchanged" >&2
    fi
fi
exit $status
