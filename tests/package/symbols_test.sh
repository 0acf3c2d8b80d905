#!/bin/bash
# The symbols files pin the libraries' exports: the package build's own
# dh_makeshlibs step (the override_dh_makeshlibs target of debian/rules, run
# as dpkg-buildpackage runs it, on package folders laid out as
# dh_auto_install and dh_install leave them) fails when libzarnexlib
# exports a symbol that debian/libzarnexlib1.symbols does not list, or
# lacks one that it lists, and passes with the library as built.
#
# dpkg-gensymbols counts a listed symbol as lost only when the package is
# newer than the version the symbol came with: at 1.0.0 itself, an export
# of 1.0.0 that goes missing was never released. So the lost export is
# tried as the next release would build it, with a changelog entry for
# the next version; ExportedSymbols holds the ten exports at this one.
#
#   symbols_test.sh DEBIAN_DIR LIBZARNEXLIB LIBZARNEXCONV ADDED LOST KEPT
#
# ADDED, LOST and KEPT are libzarnexlib linked with the version script
# changed: one more export (zarn_probe_extra_export), one less
# (ZARN_SetPosition), and unchanged with that extra function kept local.
set -eu
debian=$1 library=$2 conversion=$3
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-symbols.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# makeshlibs LIBZARNEXLIB [VERSION]: the output of the rules' dh_makeshlibs
# step on a fresh copy of debian/ (with a changelog entry for VERSION on
# top, when given) with this libzarnexlib and the built libzarnexconv; its
# exit status is the step's.
makeshlibs() {
    local tree=$work/tree entry lib package dir
    rm -rf "$tree"
    mkdir -p "$tree"
    cp -r "$debian" "$tree/debian"
    if [ -n "${2:-}" ]; then
        { printf 'zarnexlib (%s) bookworm; urgency=medium\n\n  * The next release.\n\n -- %s  %s\n\n' \
              "$2" "$(dpkg-parsechangelog -l "$debian/changelog" -S Maintainer)" "$(date -R)"
          cat "$debian/changelog"; } >"$tree/debian/changelog"
    fi
    for entry in "$1:libzarnexlib1" "$conversion:libzarnexconv1"; do
        lib=${entry%:*} package=${entry#*:}
        dir=$tree/debian/$package/usr/lib/$triplet
        mkdir -p "$dir"
        cp "$(readlink -f "$lib")" "$dir/"
        ln -s "$(basename "$(readlink -f "$lib")")" "$dir/$(basename "${lib%.*.*}")"
    done
    (cd "$tree" && debian/rules override_dh_makeshlibs) >"$work/out" 2>&1
}

# check NAME LIBZARNEXLIB VERSION EXPECT [LINE]: EXPECT is pass or fail; a
# failure must show LINE in dpkg-gensymbols' diff, so that it fails for the
# export and not for another reason. VERSION: as the changelog has it, or
# the next one.
check() {
    local name=$1 lib=$2 version=$3 expect=$4 line=${5:-} status=0
    makeshlibs "$lib" "$version" || status=$?
    if [ "$expect" = pass ] && [ $status -eq 0 ]; then
        echo "ok   $name: the build takes it"
    elif [ "$expect" = fail ] && [ $status -ne 0 ] && grep -qF -- "$line" "$work/out"; then
        echo "ok   $name: the build fails, dpkg-gensymbols shows '$line'"
    else
        echo "FAIL $name: the dh_makeshlibs step exited with $status, expected to $expect${line:+ showing '$line'}:" >&2
        sed 's/^/    /' "$work/out" >&2
        failures=$((failures + 1))
    fi
}

# The variants differ from the real library in their exports alone, as
# the test means them to.
exports() { nm -D --defined-only "$1" | awk '{print $3}' | sort; }
[ "$(exports "$4")" = "$( (exports "$library"; echo zarn_probe_extra_export) | sort)" ] ||
    { echo "FAIL the added-export library exports $(exports "$4" | tr '\n' ' ')" >&2; exit 1; }
[ "$(exports "$5")" = "$(exports "$library" | grep -vx ZARN_SetPosition)" ] ||
    { echo "FAIL the lost-export library exports $(exports "$5" | tr '\n' ' ')" >&2; exit 1; }
[ "$(exports "$6")" = "$(exports "$library")" ] ||
    { echo "FAIL the unchanged library exports $(exports "$6" | tr '\n' ' ')" >&2; exit 1; }

version=$(dpkg-parsechangelog -l "$debian/changelog" -S Version)
next=${version%.*}.$((${version##*.} + 1))
check "the library as built" "$library" "" pass
check "the library as built, at the next version $next" "$library" "$next" pass
check "an extra function kept local by the version script" "$6" "" pass
check "an export added to the version script" "$4" "" fail "+ zarn_probe_extra_export@Base $version"
check "an export taken out of the version script, at $next" "$5" "$next" fail "+#MISSING: $next# ZARN_SetPosition@Base $version"

[ $failures -eq 0 ] || exit 1
