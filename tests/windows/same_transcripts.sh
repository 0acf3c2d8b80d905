#!/bin/sh
# The 64-bit client's checks read as the 32-bit client's, line for line: every
# answer of the DLL that a check prints (positions, wavelengths to 17 digits,
# answer codes, identifiers) is the same on both, group for group, each run
# on a simulated controller with the same settings. Only the COM port's
# number differs, since each run has a port of its own; handles, which are
# the system's own numbers, are kept out of the checks (check.h).
#
#   same_transcripts.sh X86_DIR X64_DIR GROUP...
set -eu
x86="$1"
x64="$2"
shift 2
normalise() { sed 's/COM[0-9][0-9]*/COMn/g' "$1"; }
failed=0
for group in "$@"; do
    for file in "$x86/$group.txt" "$x64/$group.txt"; do
        if [ ! -s "$file" ]; then
            echo "FAIL $file: no checks recorded" >&2
            failed=1
        fi
    done
    [ -s "$x86/$group.txt" ] && [ -s "$x64/$group.txt" ] || continue
    if normalise "$x86/$group.txt" >"$x86/$group.normalised" &&
        normalise "$x64/$group.txt" >"$x64/$group.normalised" &&
        cmp -s "$x86/$group.normalised" "$x64/$group.normalised"; then
        echo "ok   $group: the same $(wc -l <"$x86/$group.txt") checks on x86 and x64"
    else
        echo "FAIL $group: x86 and x64 differ:" >&2
        diff -u "$x86/$group.normalised" "$x64/$group.normalised" >&2 || true
        failed=1
    fi
done
exit $failed
