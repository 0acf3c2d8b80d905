#!/bin/sh
# The build on a machine with only the demo's packages: every look-up of the
# tree's CMake files for anything else is hidden (hide_lookups.cmake). Then
# `make demo`'s build must make the tool and the simulator, a plain
# `cmake --build` of the same folder everything else it configured, with no
# test program, and configure must say in one line which optional parts it
# left out and why.
#
#   demo_build.sh SOURCE_DIR
set -eu

source_dir="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-demo-build.XXXXXX")
log="$work.log"
trap 'rm -rf "$work" "$log"' EXIT

fail() {
    echo "FAIL $*" >&2
    exit 1
}

hide="-DCMAKE_PROJECT_INCLUDE=$source_dir/tests/build/hide_lookups.cmake"
make -s -C "$source_dir" demo-build BUILD="$work" JOBS=2 DEMO_FLAGS="$hide" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "make demo's build needs more than the demo's packages"
}
for program in tools/zarnex sim/zarnex-sim; do
    [ -x "$work/$program" ] || fail "$program was not built"
done
echo "ok   make demo builds the tool and the simulator with only the demo's packages" >&2

# What the demo's configure hid: at least the benchmarks' and the man pages'
# look-ups, or the hiding did not take.
for lookup in "find_package benchmark" "find_program ZARNEX_HELP2MAN"; do
    grep -q "^$lookup " "$work/hidden-lookups.txt" || fail "the configure made no look-up '$lookup' to hide"
done
sed 's/^/     hidden: /' "$work/hidden-lookups.txt" >&2

cmake --build "$work" -j 2 >"$log" 2>&1 || {
    cat "$log" >&2
    fail "a plain build of the same configuration needs more than the demo's packages"
}
echo "ok   a plain build succeeds with only the demo's packages" >&2

tests=$(find "$work" -type f -perm -u+x -name '*_tests' | head -n 5)
if [ -n "$tests" ] || [ -d "$work/tests" ]; then
    fail "test programs were configured or built: $tests"
fi

# One line, naming each part left out with its reason.
cmake -S "$source_dir" -B "$work" "$hide" >"$log" 2>&1 || fail "configure failed the second time"
summary=$(grep -- '-- Zarnexlib: left out ' "$log") || { cat "$log" >&2; fail "configure did not say what it left out"; }
[ "$(printf '%s\n' "$summary" | wc -l)" -eq 1 ] || fail "configure said it more than once: $summary"
for part in "tests (" "benchmarks (Google Benchmark not found" "man pages (help2man not found)"; do
    case "$summary" in
        *"$part"*) ;;
        *) fail "the summary does not name '$part': $summary" ;;
    esac
done
echo "ok   $summary" >&2
