#!/bin/sh
# The DLL's export table holds exactly the ten names at their ordinals, with
# ordinal base 1, 21 slots and 3 to 9 and 16 to 19 empty; its import table
# names only the system's own DLLs, so that nothing else has to be shipped
# beside it. The 32-bit DLL (pei-i386) and the 64-bit one (pei-x86-64) have
# the same names at the same ordinals.
#   dll_tables.sh OBJDUMP Zarnexlib.dll pei-i386|pei-x86-64
set -eu
objdump="$1"
dll="$2"
format="$3"
tables=$("$objdump" -p "$dll")
failed=0
fail() {
    echo "FAIL $*" >&2
    failed=1
}

echo "$tables" | grep -q "file format $format\$" || fail "not a $format DLL"
echo "$tables" | grep -Eq '^Name[[:space:]]+[0-9a-f]+ Zarnexlib\.dll$' || fail "module name is not Zarnexlib.dll"
echo "$tables" | grep -Eq '^Ordinal Base[[:space:]]+1$' || fail "ordinal base is not 1"
echo "$tables" | grep -Eq '^[[:space:]]+Export Address Table[[:space:]]+0+15$' || fail "the address table has not 21 slots"

# "[   0] ZARN_OpenConnection": the slot index is the ordinal less the base.
names=$(echo "$tables" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' |
    while read -r slot name; do echo "$((slot + 1)) $name"; done | sort -n)
expected_names="1 ZARN_OpenConnection
2 ZARN_CloseConnection
10 ZARN_SetWavelength
11 ZARN_GetWavelength
12 ZARN_SetPosition
13 ZARN_GetPosition
14 ZARN_PositionReached
15 ZARN_HomingRunActive
20 ZARN_GetDeviceData
21 ZARN_RunReferenceSequence"
[ "$names" = "$expected_names" ] || fail "exported names and ordinals:
$names
expected:
$expected_names"

# "[   0] +base[   1] 1920 Export RVA": the slots that carry an address.
ordinals=$(echo "$tables" | sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' |
    sed -n 's/.*+base\[ *\([0-9]*\)\] *[0-9a-f]* Export RVA$/\1/p' | tr '\n' ' ')
[ "$ordinals" = "1 2 10 11 12 13 14 15 20 21 " ] || fail "ordinals with an address: $ordinals"

imports=$(echo "$tables" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
[ -n "$imports" ] || fail "no import table"
for dll_name in $imports; do
    case "$dll_name" in
        KERNEL32.DLL | USER32.DLL | MSVCRT.DLL) ;;
        *) fail "imports $dll_name, which is no system DLL" ;;
    esac
done
echo "$format exports: $(echo "$names" | tr '\n' ',')"
echo "imports: $imports"
exit $failed
