#!/bin/sh
# Every code example of the README and the guides, taken from the documents
# themselves and run.
#
# Each document's fenced blocks are numbered in order. The conventions:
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
#            in order, in one scratch directory for the document, against one
#            simulated controller for the document (mode sh): ttyUSB0 stands for the simulator's port, and
#            each must exit with 0, or with N when its comment says "exits N".
#            /dev/ttyUSB0 stands for the port too, as does $HOME/zarnex-port
#            (socat's pseudo-terminal in the network section, whose whole road
#            tests/network runs), and /tmp/zarnex-port for a
#            path of the scratch directory. A line ending in "&" (a program
#            that serves until stopped, as zarnex tap does) is started in the
#            background; it must print its first line and still run when the
#            listing ends, and then exit with 0 (or N) on SIGTERM.
#            A zarnex-sim line ending in "&" (build/sim/zarnex-sim too) is
#            the simulator started in the background in the same way, for the
#            zarnex lines after it to open its /tmp/zarnex-port. Other lines
#            (make, a placeholder application, a simulator that serves in the
#            foreground) are not run: they are the build and the simulator,
#            which the rest of the test run covers. A listing with no zarnex
#            line is not run at all.
#   ```python is run by tests/python/readme_python.py, against a simulator.
#   Every other block (the Tango guide's server start and file database,
#   which tests/tango/test_readme.py runs, its `taurus form` line, which
#   tests/tango/test_panel.py stands for, a trace, a configuration file) is
#   named in other_blocks.txt, beside this file, with who runs it instead
#   or why nobody does; mode blocks fails on a block that is neither run by
#   the conventions above nor named there, and on a name that fits no block.
#   A block named with a file of its own (a configuration that a test runs)
#   must show that file's lines, comments aside, as they stand there.
#
#   check_examples.sh c       CC INCLUDE_DIR LIBRARY_DIR SIMULATOR DOCUMENT...
#   check_examples.sh c-built BUILDER SIMULATOR DOCUMENT...
#   check_examples.sh sh      TOOL SIMULATOR DOCUMENT...
#   check_examples.sh windows MINGW_CC DLL SIMULATOR WINE_RUNNER PREFIX COM DOCUMENT...
#   check_examples.sh blocks  SOURCE_DIR LIST DOCUMENT...
set -eu

mode="$1"
shift
case "$mode" in
c) arguments=4 ;;
c-built | sh) arguments=2 ;;
windows) arguments=6 ;;
blocks) arguments=2 ;;
*)
    echo "check_examples.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
if [ $# -le $arguments ]; then
    echo "check_examples.sh $mode: no document given" >&2
    exit 2
fi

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

# $work/doc-K/block-N.LANGUAGE for every fenced block of the K-th document,
# and $work/doc-K/name holding the document's path.
documents=0
extract() {
    documents=$((documents + 1))
    dir="$work/doc-$documents"
    mkdir -p "$dir"
    printf '%s\n' "$1" >"$dir/name"
    awk -v dir="$dir" '
        /^```/ {
            if (!open) { open = 1; n++; file = sprintf("%s/block-%d.%s", dir, n, substr($0, 4)); printf "" > file }
            else { open = 0; close(file) }
            next
        }
        open { print > file }
    ' "$1"
}

. "$(dirname "$0")/../support/wait_started.sh"

failures=0
fail() {
    printf 'FAIL %s\n' "$*" >&2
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

# label FILE: "DOCUMENT example N", for the messages.
label() {
    echo "$(cat "$(dirname "$1")/name") example $(block_number "$1")"
}

# check_output SOURCE OUTPUT: the output ends with the lines of the block
# after SOURCE, when that is a text block.
check_output() {
    expected="$(dirname "$1")/block-$(($(block_number "$1") + 1)).text"
    [ -f "$expected" ] || return 0
    tr '\r' '\n' <"$2" | grep -v '^$' >"$work/got" || true
    count=$(grep -vc '^$' "$expected" || true)
    grep -v '^$' "$expected" >"$work/want" || true
    if ! tail -n "$count" "$work/got" | cmp -s - "$work/want"; then
        fail "$(label "$1"): its output does not end as the document shows"
        echo "the document:" >&2
        cat "$work/want" >&2
        echo "output:" >&2
        tail -n "$count" "$work/got" >&2
    else
        echo "ok   $(label "$1"): output as the document shows" >&2
    fi
}

# in_order DIR KIND: DIR's blocks of that kind (of every kind for '[^.]*'), in the
# document's order.
in_order() {
    ls "$1" | grep "^block-[0-9]*\.$2\$" | sort -t- -k2 -n | sed "s|^|$1/|"
}

is_windows() {
    head -n 1 "$1" | grep -q '^#include <windows.h>'
}

# code_lines FILE: its lines but blank ones and comments (# ...).
code_lines() {
    grep -v -e '^[[:space:]]*$' -e '^[[:space:]]*#' "$1" || true
}

# same_lines BLOCK FILE: the block's code lines are a run of FILE's code
# lines, in the same order: a configuration shown as the file has it.
same_lines() {
    [ -f "$2" ] || return 1
    code_lines "$1" >"$work/shown"
    code_lines "$2" >"$work/file"
    awk 'NR == FNR { shown[++n] = $0; next }
         { line[++m] = $0 }
         END {
             for (start = 1; start + n - 1 <= m; start++) {
                 for (i = 1; i <= n && line[start + i - 1] == shown[i]; i++) { }
                 if (i > n) exit 0
             }
             exit 1
         }' "$work/shown" "$work/file"
}

# blocks SOURCE_DIR LIST: every block of every document is run here (a C
# program and the output after it, a listing with zarnex lines), by
# readme_python.py (Python that does not import tango), or named in LIST.
check_blocks() {
    source_dir=${1%/}
    list=$2
    for dir in "$work"/doc-*; do
        name=$(cat "$dir/name")
        case "$name" in "$source_dir"/*) name=${name#"$source_dir"/} ;; esac
        previous=""
        for file in $(in_order "$dir" '[^.]*'); do
            kind=${file##*/block-[0-9]*.}
            n=$(block_number "$file")
            first=$(grep -m 1 -v '^[[:space:]]*$' "$file" || true)
            run=""
            case "$kind" in
            c) run=yes ;;
            text) [ "$previous" = c ] && run=yes ;;
            sh) grep -q '^zarnex ' "$file" && run=yes ;;
            python) grep -q '^import tango$' "$file" || run=yes ;;
            esac
            # A program's output is checked by mode c only.
            previous=$kind
            [ "$kind" != c ] || ! is_windows "$file" || previous=windows
            named=$(doc="$name" kind="$kind" first="$first" awk -F' [|] ' '
                /^#/ || NF < 4 { next }
                $1 == ENVIRON["doc"] && $2 == ENVIRON["kind"] && index(ENVIRON["first"], $3) == 1 { print NR; exit }
            ' "$list")
            if [ -n "$named" ]; then
                echo "$name $n $named" >>"$work/named"
                if [ -n "$run" ]; then
                    fail "$name block $n (\`\`\`$kind, \"$first\") is run here, and named in $(basename "$list") line $named as well: take it off the list"
                else
                    copy_of=$(sed -n "${named}p" "$list" | awk -F' [|] ' '{ print $5 }')
                    if [ -n "$copy_of" ] && ! same_lines "$file" "$source_dir/$copy_of"; then
                        fail "$name block $n (\`\`\`$kind) is not $copy_of as it stands there"
                    else
                        printf 'ok   %s block %s (```%s): %s\n' "$name" "$n" "$kind" \
                            "$(sed -n "${named}p" "$list" | awk -F' [|] ' '{ print $4 }')" >&2
                    fi
                fi
            elif [ -n "$run" ]; then
                echo "ok   $name block $n (\`\`\`$kind): run" >&2
            else
                fail "$name block $n (\`\`\`$kind, \"$first\") is run by nobody: run it, or name it in $(basename "$list") with who runs it or why nobody does"
            fi
        done
    done
    # A name that fits no block of the documents given is out of date.
    touch "$work/named"
    line=0
    while IFS= read -r entry; do
        line=$((line + 1))
        case "$entry" in '#'* | '') continue ;; esac
        doc=${entry%% | *}
        given=no
        for dir in "$work"/doc-*; do
            name=$(cat "$dir/name")
            case "$name" in "$source_dir"/*) name=${name#"$source_dir"/} ;; esac
            [ "$name" = "$doc" ] && given=yes
        done
        [ $given = yes ] || continue
        awk -v line=$line '$3 == line { found = 1 } END { exit !found }' "$work/named" ||
            fail "$(basename "$list") line $line names no block of $doc: \"$entry\""
    done <"$list"
}

for _ in $(seq $arguments); do
    set -- "$@" "$1"
    shift
done
# The documents are now first, the mode's arguments last.
while [ $# -gt $arguments ]; do
    extract "$1"
    shift
done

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
    for source in $(for dir in "$work"/doc-*; do in_order "$dir" c; done); do
        is_windows "$source" && continue
        found=$((found + 1))
        program="$source.program"
        if ! build "$source" "$program"; then
            fail "$(label "$source") does not build"
            continue
        fi
        # At the simulator's own speed, which the instrument's is like: a move
        # lasts longer than a status query, as a real one does.
        start_simulator "$simulator" --instant
        status=0
        timeout 120 "$program" "$work/port" >"$source.out" </dev/null || status=$?
        stop_simulator
        if [ $status -ne 0 ]; then
            fail "$(label "$source"): exit status $status"
            cat "$source.out" >&2
            continue
        fi
        check_output "$source" "$source.out"
    done
    [ $found -gt 0 ] || fail "no C example in the documents given"
    ;;
sh)
    tool="$1" simulator="$2"
    ran=0
    for dir in "$work"/doc-*; do
        ls "$dir"/block-*.sh >/dev/null 2>&1 || continue
        grep -q '^zarnex ' "$dir"/block-*.sh || continue
        # Each document's listings in a scratch directory and against a
        # simulator of their own, in the document's order.
        mkdir -p "$dir/scratch"
        echo "--- $(cat "$dir/name")" >&2
        start_simulator "$simulator" --instant --speed 200000 --homing-ms 1000
        for listing in $(in_order "$dir" sh); do
            grep -q '^zarnex ' "$listing" || continue
            background=""
            while IFS= read -r line; do
                case "$line" in
                "zarnex "*) ;;
                "zarnex-sim "* | "build/sim/zarnex-sim "*)
                    case "$(printf '%s\n' "$line" | sed 's/[[:space:]]*#.*$//')" in *"&") ;; *) continue ;; esac
                    ;;
                *) continue ;;
                esac
                expected=0
                case "$line" in *"# exits "*) expected=$(printf '%s\n' "$line" | sed 's/.*# exits \([0-9]*\).*/\1/') ;; esac
                command=$(printf '%s\n' "$line" | sed 's/[[:space:]]*#.*$//; s|/dev/ttyUSB0|'"$work/port"'|g; s|ttyUSB0|'"$work/port"'|g;
                                              s|[$]HOME/zarnex-port|'"$work/port"'|g;
                                              s|/tmp/zarnex-port|'"$dir/scratch/tap-port"'|g; s|^zarnex |"$tool" |;
                                              s|^\(build/sim/\)\{0,1\}zarnex-sim |"$simulator" |')
                ran=$((ran + 1))
                case "$command" in
                *"&")
                    command=${command%&}
                    n=$ran
                    (cd "$dir/scratch" && tool="$tool" simulator="$simulator" eval "exec $command") </dev/null >"$work/bg-$n.out" 2>"$work/bg-$n.err" &
                    background="$background $!:$expected:$n"
                    wait_started $! "$work/bg-$n.out" "$work/bg-$n.err" || fail "$(cat "$dir/name"): '$line': it did not start"
                    continue
                    ;;
                esac
                status=0
                (cd "$dir/scratch" && tool="$tool" eval "$command") </dev/null >"$work/sh.out" 2>"$work/sh.err" || status=$?
                if [ "$status" -ne "$expected" ]; then
                    fail "$(cat "$dir/name"): '$line': exit status $status, $expected expected"
                    cat "$work/sh.err" >&2
                else
                    printf 'ok   %s\n' "$line" >&2
                fi
            done <"$listing"
            for job in $background; do
                pid=${job%%:*} rest=${job#*:}
                expected=${rest%%:*} n=${rest#*:}
                if ! kill -TERM "$pid" 2>/dev/null; then
                    fail "$(cat "$dir/name"): background command $n had ended before the listing did"
                    cat "$work/bg-$n.err" >&2
                    continue
                fi
                status=0
                wait "$pid" || status=$?
                if [ "$status" -ne "$expected" ]; then
                    fail "$(cat "$dir/name"): background command $n: exit status $status on SIGTERM, $expected expected"
                    cat "$work/bg-$n.err" >&2
                else
                    echo "ok   background command $n, stopped by SIGTERM" >&2
                fi
            done
        done
        stop_simulator
    done
    [ $ran -gt 0 ] || fail "no zarnex command in the listings of the documents given"
    ;;
windows)
    mingw="$1" dll="$2" simulator="$3" runner="$4" prefix="$5" com="$6"
    found=0
    for source in $(for dir in "$work"/doc-*; do in_order "$dir" c; done); do
        is_windows "$source" || continue
        found=$((found + 1))
        folder="$source.windows"
        mkdir -p "$folder"
        # A function pointer from GetProcAddress is cast to its own type; that
        # cast is how a DLL is bound by hand, and the one warning let pass.
        if ! "$mingw" -Wall -Wextra -Werror -Wno-cast-function-type "$source" -o "$folder/example.exe"; then
            fail "Windows $(label "$source") does not build"
            continue
        fi
        # Beside the program, where an application keeps it.
        cp "$dll" "$folder/"
        "$runner" "$prefix" "$folder/example.exe" --sim "$simulator" --com "$com" \
            --sim-option --instant -- "COM$com" || fail "Windows $(label "$source") under Wine"
    done
    [ $found -gt 0 ] || fail "no Windows example in the documents given"
    ;;
blocks)
    check_blocks "$1" "$2"
    ;;
esac

[ $failures -eq 0 ] || { echo "$failures example(s) failed" >&2; exit 1; }
