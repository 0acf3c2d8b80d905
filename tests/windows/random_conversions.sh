#!/bin/sh
# Random conversion cases through ZarnexConv.dll, 32-bit under Wine and 64-bit
# under wine64, and through the Linux build's libzarnexconv: the three answer
# alike to the bit, case for case. The cases are new on every run; the seed
# is shown, and ZARNEX_CONVERSION_SEED=N runs the same cases again.
#
#   random_conversions.sh COUNT LINUX_PROGRAM X86_PROGRAM.exe X64_PROGRAM.exe
#                         RUNNER PREFIX32 PREFIX64 WINE WINE64
# (RUNNER is run_under_wine.sh; the Windows programs find ZarnexConv.dll
# beside themselves.)
set -eu
count="$1" linux="$2" x86="$3" x64="$4" runner="$5" prefix32="$6" prefix64="$7" wine32="$8" wine64="$9"

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-conversions.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 129' HUP INT TERM

seed=${ZARNEX_CONVERSION_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "seed $seed (ZARNEX_CONVERSION_SEED=$seed runs these cases again)"
"$linux" generate "$count" "$seed" >"$work/cases.txt"
"$linux" run "$work/cases.txt" >"$work/linux.txt"
# The Windows programs read the cases by their Windows path.
cases_on_windows="Z:$(echo "$work/cases.txt" | tr / '\\')"
WINEARCH=win32 ZARNEX_WINE="$wine32" "$runner" "$prefix32" "$x86" --stdout "$work/x86.raw" -- run "$cases_on_windows" ||
    { echo "FAIL the 32-bit program under Wine" >&2; exit 1; }
WINEARCH=win64 ZARNEX_WINE="$wine64" "$runner" "$prefix64" "$x64" --stdout "$work/x64.raw" -- run "$cases_on_windows" ||
    { echo "FAIL the 64-bit program under wine64" >&2; exit 1; }
# The C runtime's text mode ends Windows lines with CR LF.
tr -d '\r' <"$work/x86.raw" >"$work/x86.txt"
tr -d '\r' <"$work/x64.raw" >"$work/x64.txt"

failed=0
for result in linux x86 x64; do
    lines=$(wc -l <"$work/$result.txt")
    if [ "$lines" -ne "$count" ]; then
        echo "FAIL $result: $lines answers for $count cases" >&2
        failed=1
    fi
done
for result in x86 x64; do
    if cmp -s "$work/linux.txt" "$work/$result.txt"; then
        echo "ok   $result answers as Linux does, to the bit"
    else
        echo "FAIL $result differs from Linux (case number, kind w/p, answer, position or wavelength bits):" >&2
        diff "$work/linux.txt" "$work/$result.txt" | head -n 40 >&2 || true
        failed=1
    fi
done
# What the cases covered, so that a generator that went wrong shows.
awk '{ kind[$2]++; answer[$2 " " $3]++ }
     END { printf "cases: %d to a position (%d refused), %d to a wavelength\n",
           kind["w"], kind["w"] - answer["w 1"], kind["p"] }' "$work/linux.txt"
exit $failed
