#!/bin/sh
# The conversion DLL's export table holds its two plain (undecorated) names at
# ordinals 1 and 2, and it imports only the system's own DLLs; the 32-bit DLL
# (pei-i386) and the 64-bit one (pei-x86-64) alike.
#   conversion_dll_tables.sh OBJDUMP ZarnexConv.dll pei-i386|pei-x86-64
set -eu
tables=$("$1" -p "$2")
format="$3"
failed=0
fail() {
    echo "FAIL $*" >&2
    failed=1
}
echo "$tables" | grep -q "file format $format\$" || fail "not a $format DLL"
echo "$tables" | grep -Eq '^Name[[:space:]]+[0-9a-f]+ ZarnexConv\.dll$' || fail "module name is not ZarnexConv.dll"
names=$(echo "$tables" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
    while read -r slot name; do echo "$((slot + 1)) $name"; done | sort -n)
expected="1 ZARN_WavelengthToPosition
2 ZARN_PositionToWavelength"
[ "$names" = "$expected" ] || fail "exported names and ordinals: $names"
for dll_name in $(echo "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z'); do
    case "$dll_name" in
        KERNEL32.DLL | MSVCRT.DLL) ;;
        *) fail "imports $dll_name, which is no system DLL" ;;
    esac
done
exit $failed
