#!/bin/sh
# The Windows package (make windows-package), unpacked in a scratch folder as
# a Windows developer unpacks it.
#
#   package_test.sh layout ZIP SOURCE_DIR READOBJ OBJDUMP WINDRES
#       exactly the files README.txt lists, each DLL and import library of
#       its folder's bitness; README.txt, LICENSE.txt, the headers and the
#       .def files as in the sources, every line ended by CR LF; the DLLs
#       stripped, each naming its debug file, which the -debug.zip beside
#       holds with the debug information and the checksum the DLL names;
#       each DLL's version resource with the product, the version and the
#       copyright
#   package_test.sh python ZIP SOURCE_DIR LIBRARY_DIR SIMULATOR
#       the wheel installed by pip into a virtual environment holds the
#       sources' package; README.txt's Python lines run with it against a
#       simulated controller (the Linux build's libraries in place of the
#       DLLs); its ctypes lines set every result type that is not int32, as
#       the package declares them
#   package_test.sh mingw ZIP x86|x64 CC SIMULATOR RUNNER PREFIX COM VERSION_INFO_C
#       README.txt's C example, built by mingw-w64 against the folder's .dll.a
#       import libraries and run beside its DLLs with a simulated controller
#       on COMn: it prints the line README.txt shows; and the DLLs' version
#       resources as Windows' GetFileVersionInfo reads them
#   package_test.sh msvc ZIP x86|x64 CLANG DLLTOOL READOBJ CLIENT SIMULATOR RUNNER PREFIX COM
#       the folder's Visual Studio .lib files hold the symbols an MSVC caller
#       of the headers references, each importing the DLL's plain name; a
#       client (msvc_client.c) built by clang for the MSVC target and linked
#       by lld against them, with no Microsoft library, runs beside the DLLs
#       and prints the same line
#
# RUNNER is run_under_wine.sh; WINEARCH and ZARNEX_WINE choose the Wine
# (wine_environment.sh) for the folder's bitness.
set -eu
mode="$1"
zip="$2"
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-package.XXXXXX")
sim_pid=""
trap 'if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
trap 'exit 129' HUP INT TERM

failed=0
fail() {
    echo "FAIL $*" >&2
    failed=1
}
ok() {
    echo "ok   $*" >&2
}

name=$(basename "$zip" .zip)
unzip -q "$zip" -d "$work"
package="$work/$name"
[ -d "$package" ] || { echo "FAIL the archive holds no folder $name" >&2; exit 1; }

# README.txt's example, between its marker lines, and the line it prints:
# the indented line after the example.
extract_example() {
    tr -d '\r' <"$package/README.txt" | sed -n '\|^/\* app\.c \*/$|,\|^/\* end of app\.c \*/$|p' >"$work/app.c"
    [ -s "$work/app.c" ] || { echo "FAIL README.txt holds no app.c example" >&2; exit 1; }
    expected=$(tr -d '\r' <"$package/README.txt" | sed -n '\|^/\* end of app\.c \*/$|,$p' |
        sed -n 's/^    \([^ ].*\)$/\1/p' | head -n 1)
    [ -n "$expected" ] || { echo "FAIL README.txt does not show what app.c prints" >&2; exit 1; }
}

# run_beside_dlls PROGRAM.exe SIMULATOR RUNNER PREFIX COM [ARGUMENT]: runs the
# program beside the folder's DLLs against a simulated controller and checks
# that its last line is $expected.
run_beside_dlls() {
    program="$1" simulator="$2" runner="$3" prefix="$4" com="$5"
    shift 5
    cp "$package/$arch/Zarnexlib.dll" "$package/$arch/ZarnexConv.dll" "$(dirname "$program")/"
    if ! "$runner" "$prefix" "$program" --sim "$simulator" --com "$com" --sim-option --instant \
        --stdout "$work/stdout" -- "$@"; then
        fail "$(basename "$program") under Wine"
        return
    fi
    last=$(tr '\r' '\n' <"$work/stdout" | grep -v '^$' | tail -n 1)
    if [ "$last" = "$expected" ]; then
        ok "$(basename "$program") ($arch) printed: $last"
    else
        fail "$(basename "$program") ($arch) printed \"$last\", README.txt shows \"$expected\""
    fi
}

case "$mode" in
layout)
    source_dir="$1" readobj="$2" objdump="$3" windres="$4"
    unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$name/||" | sort >"$work/listed"
    version=${name#zarnexlib-}
    version=${version%-windows}
    for arch in x86 x64; do
        for file in Zarnexlib.dll ZarnexConv.dll Zarnexlib.lib ZarnexConv.lib libZarnexlib.dll.a libZarnexConv.dll.a; do
            echo "$arch/$file"
        done
    done >"$work/expected"
    printf '%s\n' README.txt LICENSE.txt Zarnexlib.def ZarnexConv.def include/zarnexlib.h include/zarnexconv.h \
        "python/zarnexlib-$version-py3-none-any.whl" >>"$work/expected"
    sort -o "$work/expected" "$work/expected"
    if cmp -s "$work/listed" "$work/expected"; then
        ok "the archive holds the $(wc -l <"$work/expected") files of the layout"
    else
        fail "the archive's files differ from the layout:"
        diff "$work/expected" "$work/listed" >&2 || true
    fi

    # Every object in a folder is of its bitness: the DLLs, and each member
    # of the import libraries.
    for arch in x86 x64; do
        case $arch in x86) format=COFF-i386 ;; x64) format=COFF-x86-64 ;; esac
        for file in "$package/$arch"/*; do
            formats=$("$readobj" --file-headers "$file" 2>&1 | sed -n 's/^Format: //p' | sort -u | tr '\n' ' ')
            case "$(basename "$file")" in
                # A .lib's import members read as COFF-import-file.
                *.lib) want=$(printf '%s\n' COFF-import-file "$format" | sort | tr '\n' ' ') ;;
                *) want="$format " ;;
            esac
            [ "$formats" = "$want" ] || fail "$arch/$(basename "$file"): $formats(expected $want)"
        done
    done
    [ "$failed" -eq 0 ] && ok "every DLL and import library is of its folder's bitness"

    # Windows text: every line ended by CR LF, the text as in the sources.
    sed "s/@VERSION@/$version/g" "$source_dir/docs/windows-README.txt" >"$work/README.txt"
    for pair in README.txt:"$work/README.txt" LICENSE.txt:"$source_dir/LICENSE" \
        include/zarnexlib.h:"$source_dir/include/zarnexlib.h" include/zarnexconv.h:"$source_dir/include/zarnexconv.h" \
        Zarnexlib.def:"$source_dir/src/interface/zarnexlib.def" ZarnexConv.def:"$source_dir/src/interface/zarnexconv.def"; do
        file="$package/${pair%%:*}"
        lines=$(wc -l <"$file")
        crlf=$(grep -c "$(printf '\r')\$" "$file" || true)
        [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] && [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] ||
            fail "${pair%%:*}: $crlf of $lines lines end with CR LF"
        tr -d '\r' <"$file" | cmp -s - "${pair#*:}" || fail "${pair%%:*} is not the source's $(basename "${pair#*:}")"
    done
    [ "$failed" -eq 0 ] && ok "README.txt, LICENSE.txt, the headers and the .def files: the sources', in CR LF lines"
    head -n 1 "$package/README.txt" | grep -Fq "Zarnexlib $version for Windows" ||
        fail "README.txt's first line does not name version $version"

    # Stripped DLLs, their debug information apart.
    debug_zip="$(dirname "$zip")/$name-debug.zip"
    mkdir "$work/debug"
    unzip -q "$debug_zip" -d "$work/debug" || fail "no $(basename "$debug_zip") beside the package"
    for arch in x86 x64; do
        for dll in Zarnexlib ZarnexConv; do
            sections=$("$objdump" -h "$package/$arch/$dll.dll" | awk '$2 ~ /^\./ { print $2 }')
            if echo "$sections" | grep -q '^\.debug_'; then fail "$arch/$dll.dll carries debug sections"; fi
            debug="$work/debug/$name/$arch/$dll.dll.debug"
            if ! "$objdump" -h "$debug" 2>/dev/null | grep -q ' \.debug_info '; then
                fail "$(basename "$debug_zip") has no debug information in $arch/$dll.dll.debug"
                continue
            fi
            # .gnu_debuglink: the file name, a zero, padding to 4 bytes, the
            # file's CRC-32 (little-endian).
            "$objdump" -s -j .gnu_debuglink "$package/$arch/$dll.dll" | sed -n 's/^ [0-9a-f]* \(\([0-9a-f ]\)\{35\}\).*/\1/p' |
                tr -d ' \n' >"$work/link.hex"
            /usr/bin/python3 - "$work/link.hex" "$debug" "$dll.dll.debug" <<'PYTHON' || fail "$arch/$dll.dll does not name its debug file"
import sys, zlib
link = bytes.fromhex(open(sys.argv[1]).read())
name, _, rest = link.partition(b"\0")
crc = int.from_bytes(link[(len(name) + 4) // 4 * 4:][:4], "little")
sys.exit(0 if name.decode() == sys.argv[3] and crc == zlib.crc32(open(sys.argv[2], "rb").read()) else 1)
PYTHON
            resource=$("$windres" -J coff -i "$package/$arch/$dll.dll" -O rc 2>&1)
            for want in "FILEVERSION $(echo "$version" | sed 's/\./, /g'), 0" "\"ProductName\", \"Zarnexlib\"" \
                "\"ProductVersion\", \"$version\"" "\"LegalCopyright\", \"Copyright " "\"OriginalFilename\", \"$dll.dll\""; do
                echo "$resource" | grep -Fq "$want" || fail "$arch/$dll.dll: its version resource has no $want"
            done
        done
    done
    [ "$failed" -eq 0 ] && ok "the DLLs are stripped, name their debug files in $(basename "$debug_zip"), and carry a version resource"
    ;;
python)
    source_dir="$1" library=$(cd "$2" && pwd) simulator="$3"
    version=${name#zarnexlib-}
    version=${version%-windows}
    wheel="$package/python/zarnexlib-$version-py3-none-any.whl"
    /usr/bin/python3 -m venv "$work/venv"
    if ! "$work/venv/bin/pip" install --quiet --no-index "$wheel" >"$work/pip.log" 2>&1; then
        cat "$work/pip.log" >&2
        fail "pip install $(basename "$wheel")"
    else
        installed=$("$work/venv/bin/python" -c 'import os, zarnexlib; print(os.path.dirname(zarnexlib.__file__))')
        for file in "$source_dir"/bindings/python/zarnexlib/*; do
            cmp -s "$file" "$installed/$(basename "$file")" || fail "the wheel's $(basename "$file") is not the sources'"
        done
        [ "$failed" -eq 0 ] && ok "pip installs $(basename "$wheel"): the sources' package"
    fi
    # The lines after the one that ends in "Then:", indented by four.
    tr -d '\r' <"$package/README.txt" | awk 'at == 0 && / Then:$/ { at = 1; next } at == 1 && /^    / { at = 2 }
        at == 2 && /^    / { sub(/^    /, ""); print; next } at == 2 { exit }' >"$work/example.py"
    grep -q 'Instrument("COM3")' "$work/example.py" || fail "README.txt has no Python example after \"Then:\""
    "$simulator" --link "$work/port" --instant >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    . "$(dirname "$0")/../support/wait_started.sh"
    wait_started "$sim_pid" "$work/sim.out" "$work/sim.err" "$work/port" || fail "the simulator did not start"
    sed -i "s|\"COM3\"|\"$work/port\"|" "$work/example.py"
    if out=$(cd "$work" && ZARNEXLIB="$library" setsid -w "$work/venv/bin/python" example.py 2>"$work/example.err" </dev/null); then
        last=$(printf '%s\n' "$out" | tr '\r' '\n' | grep -v '^$' | tail -n 1)
        [ "$last" = "65610042 532.0" ] || fail "README.txt's Python example printed \"$last\""
        [ "$failed" -eq 0 ] && ok "README.txt's Python example ran with the wheel: $last"
    else
        cat "$work/example.err" >&2
        fail "README.txt's Python example"
    fi
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
    # The ctypes lines: every export whose result ctypes would misread.
    "$work/venv/bin/python" -c '
import ctypes, zarnexlib._library as library
names = {ctypes.c_int16: "c_int16", ctypes.c_double: "c_double", ctypes.c_uint32: "c_uint32"}
for name, (_, result) in sorted(library.DRIVER_EXPORTS.items()):
    if result is not ctypes.c_int32:
        print(f"dll.{name}.restype = ctypes.{names.get(result, result.__name__)}")' >"$work/restypes"
    while IFS= read -r line; do
        tr -d '\r' <"$package/README.txt" | grep -Fxq "    $line" || fail "README.txt's ctypes lines lack \"$line\""
    done <"$work/restypes"
    [ "$failed" -eq 0 ] && ok "README.txt's ctypes lines set the $(wc -l <"$work/restypes") result types that are not int32"
    ;;
mingw)
    arch="$1" cc="$2" simulator="$3" runner="$4" prefix="$5" com="$6" version_info="$7"
    extract_example
    mkdir "$work/run"
    if "$cc" -Wall -Wextra -Werror "$work/app.c" -I"$package/include" \
        "$package/$arch/libZarnexlib.dll.a" "$package/$arch/libZarnexConv.dll.a" -o "$work/run/app.exe"; then
        ok "README.txt's example builds against $arch's mingw import libraries"
        run_beside_dlls "$work/run/app.exe" "$simulator" "$runner" "$prefix" "$com" "COM$com"
    else
        fail "README.txt's example does not build against $arch's mingw import libraries"
    fi
    version=${name#zarnexlib-}
    version=${version%-windows}
    if "$cc" -Wall -Wextra -Werror "$version_info" -o "$work/run/version_info.exe" -lversion; then
        cp "$package/$arch/Zarnexlib.dll" "$package/$arch/ZarnexConv.dll" "$work/run/"
        # As Windows paths on Wine's drive Z:, the root.
        dlls=$(for dll in Zarnexlib ZarnexConv; do echo "Z:$work/run/$dll.dll" | tr / '\\'; done)
        # shellcheck disable=SC2086 # one path per DLL, with no spaces
        if "$runner" "$prefix" "$work/run/version_info.exe" -- "$version" $dlls 2>"$work/version.err"; then
            ok "$arch's DLLs' version resources, as GetFileVersionInfo reads them: $(grep -c '^ok' "$work/version.err") checks"
        else
            cat "$work/version.err" >&2
            fail "$arch's DLLs' version resources under Wine"
        fi
    else
        fail "version_info.c does not build"
    fi
    ;;
msvc)
    arch="$1" clang="$2" dlltool="$3" readobj="$4" client="$5" simulator="$6" runner="$7" prefix="$8" com="$9"
    extract_example
    # The exports with the bytes of their arguments, as 32-bit __stdcall
    # decorates them: a handle, a pointer and a node take 4 each, a double 8.
    driver="ZARN_OpenConnection@4 ZARN_CloseConnection@4 ZARN_SetWavelength@20 ZARN_GetWavelength@12
            ZARN_SetPosition@12 ZARN_GetPosition@8 ZARN_PositionReached@8 ZARN_HomingRunActive@8
            ZARN_GetDeviceData@16 ZARN_RunReferenceSequence@8"
    conversion="ZARN_WavelengthToPosition@16 ZARN_PositionToWavelength@12"
    for dll in Zarnexlib ZarnexConv; do
        case $dll in Zarnexlib) exports=$driver ;; ZarnexConv) exports=$conversion ;; esac
        # One line per import member: the DLL it imports from, its name type
        # and its symbols.
        "$readobj" "$package/$arch/$dll.lib" | awk '
            /^File: / { if (symbols != "") print file "|" type "|" symbols; file = $2; type = ""; symbols = "" }
            /^Name type: / { type = $3 }
            /^Symbol: / { symbols = symbols " " $2 }
            END { if (symbols != "") print file "|" type "|" symbols }' >"$work/$dll.imports"
        count=0
        for export in $exports; do
            count=$((count + 1))
            plain=${export%@*}
            if [ "$arch" = x86 ]; then
                # Imported by the undecorated name: _ and @N dropped.
                want="$dll.dll|undecorate| __imp__$export _$export"
            else
                want="$dll.dll|name| __imp_$plain $plain"
            fi
            grep -Fxq -- "$want" "$work/$dll.imports" || fail "$arch/$dll.lib has no member \"$want\""
        done
        members=$(wc -l <"$work/$dll.imports")
        [ "$members" -eq "$count" ] || fail "$arch/$dll.lib imports $members functions, not $count"
    done
    [ $failed -eq 0 ] && ok "$arch's Visual Studio import libraries import each export by its plain name"

    # kernel32 through an import library of the test's own, as llvm-dlltool
    # makes one from a module definition: nothing of Microsoft's.
    case $arch in
        x86) target=i686-pc-windows-msvc machine=i386 kill=-k decoration4=@4 decoration20=@20 ;;
        x64) target=x86_64-pc-windows-msvc machine=i386:x86-64 kill="" decoration4="" decoration20="" ;;
    esac
    printf 'LIBRARY kernel32\nEXPORTS\n    GetStdHandle%s\n    WriteFile%s\n    ExitProcess%s\n' \
        "$decoration4" "$decoration20" "$decoration4" >"$work/kernel32.def"
    # shellcheck disable=SC2086 # an empty $kill is no argument
    "$dlltool" -m "$machine" $kill -d "$work/kernel32.def" -l "$work/kernel32.lib"
    mkdir "$work/run"
    if "$clang" --target="$target" -ffreestanding -nostdlib -fuse-ld=lld -Wall -Wextra -Werror -O1 \
        -I"$package/include" "-DZARNEX_PORT=\"COM$com\"" "$client" \
        "$package/$arch/Zarnexlib.lib" "$package/$arch/ZarnexConv.lib" "$work/kernel32.lib" \
        -Wl,-entry:Start -Wl,-subsystem:console -o "$work/run/client.exe"; then
        ok "clang and lld link a client against $arch's Visual Studio import libraries"
        run_beside_dlls "$work/run/client.exe" "$simulator" "$runner" "$prefix" "$com"
        grep '^FAIL' "$work/stdout" >&2 && fail "the client's checks"
    else
        fail "clang and lld do not link a client against $arch's Visual Studio import libraries"
    fi
    ;;
*)
    echo "package_test.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
exit $failed
