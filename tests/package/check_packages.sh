#!/bin/bash
# The Debian packages that `make package` builds, as a user and as Debian's
# library policy see them:
#   - each package holds its files and nothing else (its man pages
#     compressed); zarnex-bench was not built;
#   - every program and library is stripped, built with the hardening flags
#     (RELRO, BIND_NOW, PIE; the stack protector and _FORTIFY_SOURCE where
#     the code has something for them to guard), has no run path, and its
#     debug information is in the -dbgsym package under its build ID;
#   - the relations: the -dev package pins both libraries to its own
#     version, the Python package names both (ctypes loads them by soname),
#     the tools get theirs from the symbols files, and nothing else is
#     needed but Debian's own packages;
#   - the libraries declare their symbols and shlibs, and ldconfig runs
#     through debhelper's trigger, not a maintainer script;
#   - the pkg-config files of the -dev package give the plain /usr paths;
#   - lintian finds no error and no warning in the .changes and the .deb
#     files.
#
#   check_packages.sh PACKAGE_BUILD_DIR
set -eu
dir=$1
status=0
fail() {
    echo "FAIL $*" >&2
    status=1
}
ok() { echo "ok   $*" >&2; }

source_dir=$(ls -d "$dir"/zarnexlib-*/ 2>/dev/null | head -n 1)
[ -n "$source_dir" ] || { echo "FAIL no source folder zarnexlib-* in $dir" >&2; exit 1; }
version=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
libdir=usr/lib/$triplet
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-packages.XXXXXX")
trap 'rm -rf "$work"' EXIT

deb() {  # deb PACKAGE: the path of its .deb, or nothing
    local file
    for file in "$dir/$1_${version}_$arch.deb" "$dir/$1_${version}_all.deb"; do
        [ -f "$file" ] && { echo "$file"; return; }
    done
}

# What each package holds besides its directories: the exact list, so that
# a file missing or one too many fails.
declare -A holds
holds[libzarnexlib1]="$libdir/libzarnexlib.so.1 $libdir/libzarnexlib.so.1.0.0"
holds[libzarnexconv1]="$libdir/libzarnexconv.so.1 $libdir/libzarnexconv.so.1.0.0"
holds[libzarnexlib-dev]="usr/include/zarnexconv.h usr/include/zarnexlib.h
    $libdir/cmake/Zarnexlib/ZarnexlibConfig.cmake $libdir/cmake/Zarnexlib/ZarnexlibConfigVersion.cmake
    $libdir/cmake/Zarnexlib/ZarnexlibTargets-none.cmake $libdir/cmake/Zarnexlib/ZarnexlibTargets.cmake
    $libdir/libzarnexconv.so $libdir/libzarnexlib.so
    $libdir/pkgconfig/zarnexconv.pc $libdir/pkgconfig/zarnexlib.pc"
# The library's reference: a page for each function and the overview, with
# zarnexconv(3) a link to the overview.
library_pages=""
for page in "$source_dir"/man/man3/*.3; do
    library_pages="$library_pages usr/share/man/man3/$(basename "$page").gz"
done
holds[libzarnexlib-dev]="${holds[libzarnexlib-dev]} $library_pages
    usr/share/doc/libzarnexlib-dev/library.md.gz usr/share/doc/libzarnexlib-dev/examples/typical_sequence.c"
holds[zarnex-tools]="usr/bin/zarnex usr/bin/zarnex-sim
    usr/share/man/man1/zarnex-sim.1.gz usr/share/man/man1/zarnex.1.gz
    usr/share/doc/zarnex-tools/README.md usr/share/doc/zarnex-tools/simulator.md.gz
    usr/share/doc/zarnex-tools/tool.md.gz usr/share/doc/zarnex-tools/debugging.md.gz
    usr/share/doc/zarnex-tools/examples/instrument.table usr/share/doc/zarnex-tools/examples/scan.sh
    usr/share/doc/zarnex-tools/examples/ser2net.yaml"
python_dir=usr/lib/python3/dist-packages/zarnexlib
python_files=""
for file in "$source_dir"/bindings/python/zarnexlib/* "$source_dir"/client/texts.json; do
    python_files="$python_files $python_dir/$(basename "$file")"
done
holds[python3-zarnexlib]="$python_files usr/share/doc/python3-zarnexlib/README.md
    usr/share/doc/python3-zarnexlib/python.md.gz"
holds[zarnex-tango]="usr/lib/tango/ZarnexMonochromator usr/lib/systemd/system/zarnex-tango@.service
    usr/share/doc/zarnex-tango/tango-deployment.md.gz usr/share/doc/zarnex-tango/tango.md.gz
    usr/share/doc/zarnex-tango/tango-fence.nft"
packages="libzarnexlib1 libzarnexconv1 libzarnexlib-dev zarnex-tools python3-zarnexlib zarnex-tango"
with_elf="libzarnexlib1 libzarnexconv1 zarnex-tools zarnex-tango"

for package in $packages $(printf '%s-dbgsym ' $with_elf); do
    file=$(deb "$package")
    if [ -z "$file" ]; then
        fail "no package $package $version in $dir"
        continue
    fi
    mkdir -p "$work/$package"
    dpkg-deb --extract "$file" "$work/$package"
    dpkg-deb --control "$file" "$work/$package/DEBIAN"
done
[ $status -eq 0 ] || exit 1
unexpected=$(cd "$dir" && ls -1 *.deb | grep -Ev "^($(echo $packages $(printf '%s-dbgsym ' $with_elf) | tr ' ' '|'))_" || true)
[ -z "$unexpected" ] || fail "packages that debian/control does not name: $unexpected"

# --- what each holds
for package in $packages; do
    expected=$( (for path in ${holds[$package]}; do echo "$path"; done
                 echo "usr/share/doc/$package/changelog.gz"
                 echo "usr/share/doc/$package/copyright"
                 [ ! -f "$source_dir/debian/$package.lintian-overrides" ] ||
                     echo "usr/share/lintian/overrides/$package") | sort)
    actual=$(cd "$work/$package" && find . -path ./DEBIAN -prune -o ! -type d -print | sed 's|^\./||' | sort)
    if [ "$actual" = "$expected" ]; then
        ok "$package holds its $(echo "$expected" | wc -l) files and nothing else"
    else
        fail "$package holds other files than it should:"
        diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | sed 's/^</    missing:/; s/^>/    not expected:/' >&2
    fi
done
for page in zarnex zarnex-sim; do
    gz=$work/zarnex-tools/usr/share/man/man1/$page.1.gz
    [ -f "$gz" ] && zcat "$gz" | grep -q '^\.SH NAME' || fail "the man page $page.1.gz is not a compressed man page"
done
for page in $library_pages; do
    file=$work/libzarnexlib-dev/$page
    [ -L "$file" ] && continue
    zcat "$file" 2>/dev/null | grep -q '^\.SH NAME' || fail "the man page $(basename "$page") is not a compressed man page"
done
target=$(readlink "$work/libzarnexlib-dev/usr/share/man/man3/zarnexconv.3.gz" || true)
[ "$target" = zarnexlib.3.gz ] || fail "libzarnexlib-dev: zarnexconv.3.gz points to '$target', not zarnexlib.3.gz"
for link in libzarnexlib.so:libzarnexlib.so.1 libzarnexconv.so:libzarnexconv.so.1; do
    target=$(readlink "$work/libzarnexlib-dev/$libdir/${link%%:*}" || true)
    [ "$target" = "${link#*:}" ] || fail "libzarnexlib-dev: ${link%%:*} points to '$target', not ${link#*:}"
done
[ -x "$work/zarnex-tools/usr/share/doc/zarnex-tools/examples/scan.sh" ] ||
    fail "zarnex-tools: examples/scan.sh is not executable"
# The unit names guides that the package holds, and the deployment guide
# shows the unit as it is installed (its comments aside).
unit=$work/zarnex-tango/usr/lib/systemd/system/zarnex-tango@.service
documentation=$(sed -n 's/^Documentation=//p' "$unit")
[ -n "$documentation" ] || fail "zarnex-tango@.service has no Documentation="
for uri in $documentation; do
    case $uri in
    file://*) [ -f "$work/zarnex-tango${uri#file://}" ] || fail "zarnex-tango@.service names $uri, which the package does not hold" ;;
    *) fail "zarnex-tango@.service names $uri, not a file of the package" ;;
    esac
done
shown=$(zcat "$work/zarnex-tango/usr/share/doc/zarnex-tango/tango-deployment.md.gz" |
    awk '/^```ini$/ { block = ""; open = 1; next } open && /^```$/ { open = 0; if (block ~ /^\[Unit\]/) print block; next }
         open { block = block $0 "\n" }')
if [ "$(printf '%s' "$shown" | grep -v '^$')" = "$(grep -v -e '^#' -e '^$' "$unit")" ]; then
    ok "zarnex-tango@.service names $(echo "$documentation" | wc -w) guides the package holds, and the guide shows it as installed"
else
    fail "the deployment guide's unit differs from the installed one:"
    diff <(printf '%s' "$shown" | grep -v '^$') <(grep -v -e '^#' -e '^$' "$unit") >&2 || true
fi
if find "$source_dir" -name zarnex-bench -type f | grep -q .; then
    fail "the package build built zarnex-bench, which no package holds"
fi

# --- stripped, hardened, and the debug information in the -dbgsym package
for package in $with_elf; do
    for path in ${holds[$package]}; do
        elf=$work/$package/$path
        [ -f "$elf" ] && [ ! -L "$elf" ] && cmp -s -n 4 "$elf" <(printf '\177ELF') || continue
        name=$(basename "$path")
        sections=$(readelf -SW "$elf")
        if grep -qE '\] \.(symtab|debug_[a-z]+) ' <<<"$sections"; then
            fail "$name is not stripped"
        fi
        grep -q '\.gnu_debuglink' <<<"$sections" || fail "$name names no debug file (.gnu_debuglink)"
        id=$(readelf -nW "$elf" | sed -n 's/.*Build ID: *//p')
        debug=$work/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
        if [ -z "$id" ] || [ ! -f "$debug" ]; then
            fail "$name: no debug file for build ID '${id}' in $package-dbgsym"
        elif ! readelf -SW "$debug" 2>/dev/null | grep -qE '\] \.debug_(info|abbrev) '; then
            fail "$name: its debug file in $package-dbgsym holds no debug information"
        fi
        readelf -lW "$elf" | grep -q GNU_RELRO || fail "$name: no RELRO"
        dynamic=$(readelf -dW "$elf")
        grep -qE 'FLAGS_1.*\bNOW\b' <<<"$dynamic" || fail "$name: not linked with BIND_NOW"
        if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then fail "$name has a run path"; fi
        symbols=$(nm -D --undefined-only "$elf")
        case $name in
        zarnex | zarnex-sim)
            grep -qE 'FLAGS_1.*\bPIE\b' <<<"$dynamic" || fail "$name is not a position-independent executable"
            ;;
        esac
        case $name in
        libzarnexconv.so.*) ;; # arithmetic alone: no buffer, no call for either to guard
        *)
            grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name: not built with the stack protector"
            grep -qE '__[a-z]+_chk' <<<"$symbols" || fail "$name: not built with _FORTIFY_SOURCE"
            ;;
        esac
    done
done
[ $status -ne 0 ] || ok "every program and library is stripped, hardened, with its debug information in its -dbgsym package"

# --- relations
depends() { dpkg-deb --field "$(deb "$1")" Depends; }
has_relation() {  # has_relation PACKAGE RELATION
    local relations
    relations=$(depends "$1" | tr ',' '\n' | sed 's/^ *//; s/ *$//')
    grep -qxF "$2" <<<"$relations" || fail "$1 does not depend on '$2' (Depends: $(depends "$1"))"
}
has_relation libzarnexlib-dev "libzarnexlib1 (= $version)"
has_relation libzarnexlib-dev "libzarnexconv1 (= $version)"
has_relation python3-zarnexlib "libzarnexlib1 (>= $version)"
has_relation python3-zarnexlib "libzarnexconv1 (>= $version)"
has_relation python3-zarnexlib "python3:any"
# From the symbols files: every export came with 1.0.0.
has_relation zarnex-tools "libzarnexlib1 (>= 1.0.0)"
has_relation zarnex-tools "libzarnexconv1 (>= 1.0.0)"
has_relation zarnex-tango "libzarnexlib1 (>= 1.0.0)"
has_relation zarnex-tango "libzarnexconv1 (>= 1.0.0)"
has_relation zarnex-tango "tango-common"
for package in $packages $(printf '%s-dbgsym ' $with_elf); do
    for name in $(depends "$package" | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$'); do
        case " $packages " in *" $name "*) continue ;; esac
        dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
            fail "$package depends on $name, which is neither one of these packages nor Debian's"
    done
    echo "     $package: Depends: $(depends "$package")" >&2
done

# --- the libraries' control files
for entry in libzarnexlib1:libzarnexlib.so.1:10 libzarnexconv1:libzarnexconv.so.1:2; do
    IFS=: read -r package soname count <<<"$entry"
    control=$work/$package/DEBIAN
    exports=$(grep -c '^ ZARN_[A-Za-z]*@Base 1\.0\.0$' "$control/symbols" 2>/dev/null || true)
    head -n 1 "$control/symbols" 2>/dev/null | grep -qx "$soname $package #MINVER#" && [ "$exports" = "$count" ] ||
        fail "$package: its symbols file does not list the $count exports of $soname at 1.0.0"
    grep -qx "${soname%.so.*} ${soname##*.so.} $package (>= 1.0.0)" "$control/shlibs" 2>/dev/null ||
        fail "$package: no shlibs line for $soname"
    grep -qx 'activate-noawait ldconfig' "$control/triggers" 2>/dev/null || fail "$package: no ldconfig trigger"
done
for package in $packages; do
    for script in "$work/$package"/DEBIAN/{preinst,postinst,prerm,postrm}; do
        if [ -f "$script" ] && grep -q ldconfig "$script"; then
            fail "$package: $(basename "$script") runs ldconfig itself"
        fi
    done
done
[ $status -ne 0 ] || ok "relations, symbols, shlibs and ldconfig triggers as they should be"

# --- pkg-config on the -dev package's files, as an installed /usr has them
pc_dir=$work/libzarnexlib-dev/$libdir/pkgconfig
for pc in zarnexlib zarnexconv; do
    prefix=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=prefix "$pc")
    cflags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags "$pc" | sed 's/ *$//')
    libs=$(PKG_CONFIG_PATH=$pc_dir pkg-config --libs "$pc" | sed 's/ *$//')
    includedir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=includedir "$pc")
    pc_libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir "$pc")
    if [ "$prefix" = /usr ] && { [ -z "$cflags" ] || [ "$cflags" = -I/usr/include ]; } && [ "$libs" = "-l$pc" ] &&
        [ -f "$work/libzarnexlib-dev$includedir/$pc.h" ] && [ -L "$work/libzarnexlib-dev$pc_libdir/lib$pc.so" ]; then
        ok "pkg-config $pc: prefix $prefix, --cflags '$cflags', --libs '$libs'"
    else
        fail "pkg-config $pc: prefix '$prefix', --cflags '$cflags', --libs '$libs', includedir '$includedir', libdir '$pc_libdir'"
    fi
done

# --- lintian (with --show-overrides, lintian 2.116 counts the overridden
# tags too for --fail-on: they are shown by a run of their own)
changes=$(ls "$dir"/*.changes 2>/dev/null | head -n 1)
if [ -z "$changes" ]; then
    fail "no .changes in $dir"
elif lintian --fail-on error,warning "$changes" "$dir"/*.deb >"$work/lintian.log" 2>&1; then
    ok "lintian: no error and no warning in $(basename "$changes") and the $(ls "$dir"/*.deb | wc -l) packages"
    lintian --show-overrides --tags-from-file <(grep -vh '^#' "$source_dir"/debian/*lintian-overrides |
        sed 's/ .*//; s/.*: *//') "$changes" 2>/dev/null | sed 's/^/     lintian: /' >&2 || true
else
    grep -v 'running with root privileges' "$work/lintian.log" >&2
    fail "lintian found errors or warnings"
fi

[ $status -ne 0 ] || ok "the Debian packages are as Debian's policy and a user want them"
exit $status
