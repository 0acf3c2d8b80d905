#!/bin/sh
# Every code example in README.md, taken from the README itself and run.
#
# The README's fenced blocks are numbered in order. The conventions:
#   ```c     a whole program. One whose first line is #include <windows.h> is
#            a Windows program: the Windows tests build it with mingw-w64 and
#            run it under Wine with a simulated controller on a COM port, its
#            first argument (mode windows). Every other one is built here
#            against the shared object (mode c), or by a given command
#            (mode c-built: BUILDER SOURCE PROGRAM, BUILDER split at its
#            spaces, for an installed library), and run with a simulated controller's port as its
#            first argument. It must exit with 0, and
#            when the next fenced block is a ```text block, its output must
#            end with that block's lines (carriage returns, which the library's
#            listing echo uses, count as line ends).
#   ```sh    a listing of commands. Its lines that begin with "zarnex " are run
#            in order, in one scratch directory, against one simulated
#            controller (mode sh): ttyUSB0 stands for the simulator's port, and
#            each must exit with 0, or with N when its comment says "exits N".
#            /dev/ttyUSB0 stands for the port too, as does $HOME/zarnex-port
#            (socat's pseudo-terminal in the network section, whose whole road
#            tests/network runs), and /tmp/zarnex-port for a
#            path of the scratch directory. A line ending in "&" (a program
#            that serves until stopped, as zarnex tap does) is started in the
#            background; it must print its first line and still run when the
#            listing ends, and then exit with 0 (or N) on SIGTERM.
#            Other lines (make, zarnex-sim itself with a placeholder
#            application) are not run: they are the build and the simulator,
#            which the rest of the test run covers.
#   The Tango section's blocks (its server's start command, the file
#   database, the PyTango client and its output) are run by
#   tests/tango/test_readme.py, with the server; its `taurus form` line by
#   tests/tango/test_panel.py.
#
#   check_examples.sh c       README CC INCLUDE_DIR LIBRARY_DIR SIMULATOR
#   check_examples.sh c-built README BUILDER SIMULATOR
#   check_examples.sh sh      README TOOL SIMULATOR
#   check_examples.sh windows README MINGW_CC DLL SIMULATOR WINE_RUNNER PREFIX COM
set -eu

mode="$1"
readme="$2"
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-readme.XXXXXX")
sim_pid=""
stop_simulator() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
cleanup() {
    stop_simulator
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP INT TERM

# block-N.LANGUAGE for every fenced block.
awk -v dir="$work" '
    /^```/ {
        if (!open) { open = 1; n++; file = sprintf("%s/block-%d.%s", dir, n, substr($0, 4)); printf "" > file }
        else { open = 0; close(file) }
        next
    }
    open { print > file }
' "$readme"

. "$(dirname "$0")/../support/wait_started.sh"

failures=0
fail() {
    echo "FAIL $*" >&2
    failures=$((failures + 1))
}

# start_simulator SIMULATOR OPTION...: serves $work/port.
start_simulator() {
    simulator="$1"
    shift
    rm -f "$work/port" "$work/sim.out"
    "$simulator" --link "$work/port" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    if ! wait_started "$sim_pid" "$work/sim.out" "$work/sim.err" "$work/port"; then
        echo "the simulator did not start" >&2
        exit 1
    fi
}

# block_number FILE: N of block-N.x
block_number() {
    basename "$1" | sed 's/^block-\([0-9]*\)\..*/\1/'
}

# check_output N OUTPUT: the output ends with block N+1's lines, when that is
# a text block.
check_output() {
    expected="$work/block-$(($1 + 1)).text"
    [ -f "$expected" ] || return 0
    tr '\r' '\n' <"$2" | grep -v '^$' >"$work/got" || true
    count=$(grep -vc '^$' "$expected" || true)
    grep -v '^$' "$expected" >"$work/want" || true
    if ! tail -n "$count" "$work/got" | cmp -s - "$work/want"; then
        fail "example $1: its output does not end as the README shows"
        echo "README:" >&2
        cat "$work/want" >&2
        echo "output:" >&2
        tail -n "$count" "$work/got" >&2
    else
        echo "ok   example $1: output as the README shows" >&2
    fi
}

is_windows() {
    head -n 1 "$1" | grep -q '^#include <windows.h>'
}

case "$mode" in
c | c-built)
    if [ "$mode" = c ]; then
        cc="$1" include="$2" library="$3" simulator="$4"
        build() {
            "$cc" -Wall -Wextra -Werror "$1" -I"$include" -L"$library" -lzarnexlib -lzarnexconv \
                -Wl,-rpath,"$library" -o "$2"
        }
    else
        builder="$1" simulator="$2"
        # shellcheck disable=SC2086
        build() { $builder "$1" "$2"; }
    fi
    found=0
    for source in "$work"/block-*.c; do
        [ -f "$source" ] || continue
        is_windows "$source" && continue
        found=$((found + 1))
        n=$(block_number "$source")
        if ! build "$source" "$work/example-$n"; then
            fail "example $n does not build"
            continue
        fi
        # At the simulator's own speed, which the instrument's is like: a move
        # lasts longer than a status query, as a real one does.
        start_simulator "$simulator" --instant
        status=0
        timeout 120 "$work/example-$n" "$work/port" >"$work/out-$n" </dev/null || status=$?
        stop_simulator
        if [ $status -ne 0 ]; then
            fail "example $n: exit status $status"
            cat "$work/out-$n" >&2
            continue
        fi
        check_output "$n" "$work/out-$n"
    done
    [ $found -gt 0 ] || fail "no C example in $readme"
    ;;
sh)
    tool="$1" simulator="$2"
    start_simulator "$simulator" --instant --speed 200000 --homing-ms 1000
    ran=0
    for listing in "$work"/block-*.sh; do
        [ -f "$listing" ] || continue
        background=""
        while IFS= read -r line; do
            case "$line" in "zarnex "*) ;; *) continue ;; esac
            expected=0
            case "$line" in *"# exits "*) expected=$(echo "$line" | sed 's/.*# exits \([0-9]*\).*/\1/') ;; esac
            command=$(echo "$line" | sed 's/[[:space:]]*#.*$//; s|/dev/ttyUSB0|'"$work/port"'|g; s|ttyUSB0|'"$work/port"'|g;
                                          s|[$]HOME/zarnex-port|'"$work/port"'|g;
                                          s|/tmp/zarnex-port|'"$work/tap-port"'|g; s|^zarnex |"$tool" |')
            ran=$((ran + 1))
            case "$command" in
            *"&")
                command=${command%&}
                n=$ran
                (cd "$work" && tool="$tool" eval "exec $command") </dev/null >"$work/bg-$n.out" 2>"$work/bg-$n.err" &
                background="$background $!:$expected:$n"
                wait_started $! "$work/bg-$n.out" "$work/bg-$n.err" || fail "'$line': it did not start"
                continue
                ;;
            esac
            status=0
            (cd "$work" && tool="$tool" eval "$command") </dev/null >"$work/sh.out" 2>"$work/sh.err" || status=$?
            if [ "$status" -ne "$expected" ]; then
                fail "'$line': exit status $status, $expected expected"
                cat "$work/sh.err" >&2
            else
                echo "ok   $line" >&2
            fi
        done <"$listing"
        for job in $background; do
            pid=${job%%:*} rest=${job#*:}
            expected=${rest%%:*} n=${rest#*:}
            if ! kill -TERM "$pid" 2>/dev/null; then
                fail "background command $n had ended before the listing did"
                cat "$work/bg-$n.err" >&2
                continue
            fi
            status=0
            wait "$pid" || status=$?
            if [ "$status" -ne "$expected" ]; then
                fail "background command $n: exit status $status on SIGTERM, $expected expected"
                cat "$work/bg-$n.err" >&2
            else
                echo "ok   background command $n, stopped by SIGTERM" >&2
            fi
        done
    done
    [ $ran -gt 0 ] || fail "no zarnex command in the listings of $readme"
    ;;
windows)
    mingw="$1" dll="$2" simulator="$3" runner="$4" prefix="$5" com="$6"
    found=0
    for source in "$work"/block-*.c; do
        [ -f "$source" ] || continue
        is_windows "$source" || continue
        found=$((found + 1))
        n=$(block_number "$source")
        mkdir -p "$work/windows-$n"
        # A function pointer from GetProcAddress is cast to its own type; that
        # cast is how a DLL is bound by hand, and the one warning let pass.
        if ! "$mingw" -Wall -Wextra -Werror -Wno-cast-function-type "$source" -o "$work/windows-$n/example.exe"; then
            fail "Windows example $n does not build"
            continue
        fi
        # Beside the program, where an application keeps it.
        cp "$dll" "$work/windows-$n/"
        "$runner" "$prefix" "$work/windows-$n/example.exe" --sim "$simulator" --com "$com" \
            --sim-option --instant -- "COM$com" || fail "Windows example $n under Wine"
    done
    [ $found -gt 0 ] || fail "no Windows example in $readme"
    ;;
*)
    echo "check_examples.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac

[ $failures -eq 0 ] || { echo "$failures README example(s) failed" >&2; exit 1; }
