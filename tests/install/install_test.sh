#!/bin/sh
# Installs the build into a fresh prefix, as `cmake --install` (and so
# `make install PREFIX=...`) does, and builds a small C program of another
# project against it both ways: with find_package(Zarnexlib) and with
# pkg-config. Then the installed zarnex runs from the prefix.
#   install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -eu
build="$1"
consumer="$2"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in include/zarnexlib.h include/zarnexconv.h lib/libzarnexlib.so lib/libzarnexlib.so.1 \
            lib/libzarnexconv.so lib/libzarnexconv.so.1 bin/zarnex bin/zarnex-sim \
            lib/cmake/Zarnexlib/ZarnexlibConfig.cmake lib/pkgconfig/zarnexlib.pc lib/pkgconfig/zarnexconv.pc; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
if grep -q '^ZARNEX_HELP2MAN:FILEPATH=/' "$build/CMakeCache.txt"; then
    for page in zarnex zarnex-sim; do
        grep -q '^\.SH NAME' "$prefix/share/man/man1/$page.1" || { echo "no man page $page.1" >&2; exit 1; }
    done
fi
# A page for every function of the headers, and the overview under both its
# names, as `man 3 NAME` finds them in the prefix.
functions=$(sed -n 's/^ZARN[A-Z]*_API .* \(ZARN_[A-Za-z]*\)(.*/\1/p' "$prefix/include/zarnexlib.h" \
    "$prefix/include/zarnexconv.h")
[ "$(echo "$functions" | wc -w)" -eq 12 ] || { echo "the installed headers declare: $functions" >&2; exit 1; }
for page in $functions zarnexlib zarnexconv; do
    MANPATH="$prefix/share/man" man 3 "$page" 2>/dev/null | grep -q "^NAME" ||
        { echo "man 3 $page does not show its page from $prefix/share/man" >&2; exit 1; }
done
echo "man 3: the $(echo "$functions" | wc -w) functions, zarnexlib and zarnexconv"

echo "== find_package"
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log"
cmake --build "$work/cmake-build" >"$work/build.log"
"$work/cmake-build/consumer"

echo "== pkg-config"
# The files name the prefix given at install time, plainly: no path
# through the .pc file's own folder.
for pc in zarnexlib zarnexconv; do
    cflags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags "$pc" | sed 's/ *$//')
    [ "$cflags" = "-I$prefix/include" ] || { echo "pkg-config --cflags $pc: '$cflags', not -I$prefix/include" >&2; exit 1; }
done
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs zarnexlib zarnexconv)
echo "pkg-config --cflags --libs: $flags"
# shellcheck disable=SC2086
cc -o "$work/pc-consumer" "$consumer/consumer.c" $flags
LD_LIBRARY_PATH="$prefix/lib" "$work/pc-consumer"

echo "== the installed tool, through its run path"
"$prefix/bin/zarnex" --sim info | grep -q 65610042 || { echo "zarnex --sim info failed" >&2; exit 1; }
echo "zarnex --sim info: ok"
