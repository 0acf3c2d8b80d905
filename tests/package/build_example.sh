#!/bin/sh
# Builds one C program against the installed Zarnexlib as another project
# does, the way the C guide (docs/library.md) gives, with the warnings of
# the examples' check as errors:
#   pkg-config  cc with `pkg-config --cflags --libs zarnexlib`
#   cmake       a CMake project of its own with find_package(Zarnexlib 1)
#
#   build_example.sh pkg-config|cmake SOURCE PROGRAM
set -eu
how=$1 source=$2 program=$3
case $how in
pkg-config)
    # shellcheck disable=SC2046
    cc -Wall -Wextra -Werror "$source" $(pkg-config --cflags --libs zarnexlib) -o "$program"
    ;;
cmake)
    project=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-example.XXXXXX")
    trap 'rm -rf "$project"' EXIT
    cp "$source" "$project/example.c"
    cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(ZarnexReadmeExample LANGUAGES C)
find_package(Zarnexlib 1 REQUIRED)
add_executable(example example.c)
target_link_libraries(example PRIVATE Zarnexlib::zarnexlib)
target_compile_options(example PRIVATE -Wall -Wextra -Werror)
CMAKE
    cmake -S "$project" -B "$project/build" >"$project/configure.log" 2>&1 ||
        { cat "$project/configure.log" >&2; exit 1; }
    cmake --build "$project/build" >"$project/build.log" 2>&1 || { cat "$project/build.log" >&2; exit 1; }
    cp "$project/build/example" "$program"
    ;;
*)
    echo "build_example.sh: pkg-config or cmake, not $how" >&2
    exit 2
    ;;
esac
