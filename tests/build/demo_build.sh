#!/bin/sh
# `make demo` builds only what the demo needs: configured in a scratch
# directory with GoogleTest out of reach, it must build the tool and the
# simulator, and no test
# program may appear.
#
#   demo_build.sh SOURCE_DIR
set -eu

source_dir="$1"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-demo-build.XXXXXX")
trap 'rm -rf "$work"' EXIT

make -s -C "$source_dir" demo-build BUILD="$work" JOBS=2 \
    DEMO_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE >"$work.log" 2>&1 || {
    cat "$work.log" >&2
    rm -f "$work.log"
    echo "FAIL the demo's build needs more than the demo does" >&2
    exit 1
}
rm -f "$work.log"

status=0
for program in tools/zarnex sim/zarnex-sim; do
    if [ ! -x "$work/$program" ]; then
        echo "FAIL $program was not built" >&2
        status=1
    fi
done
tests=$(find "$work" -type f -perm -u+x -name '*_tests' | head -n 5)
if [ -n "$tests" ] || [ -d "$work/tests" ]; then
    echo "FAIL test programs were configured or built: $tests" >&2
    status=1
fi
[ $status -ne 0 ] || echo "ok   the demo builds the tool and the simulator alone, without GoogleTest" >&2
exit $status
