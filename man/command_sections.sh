#!/bin/sh
# The COMMANDS section of zarnex(1), for help2man's --include: each command
# of `zarnex --help` with its usage, its arguments and options and what its
# own --help says after them, taken from the program itself so that the page
# never differs from it. A text that several commands' help ends with is
# given once, after the commands.
#
#   command_sections.sh ZARNEX OUTPUT
set -eu
zarnex=$1
output=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-man.XXXXXX")
trap 'rm -rf "$work"' EXIT

commands=$("$zarnex" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
[ -n "$commands" ] || { echo "command_sections.sh: $zarnex --help lists no commands" >&2; exit 1; }
for command in $commands; do
    "$zarnex" "$command" --help >"$work/$command.help"
done

# Text lines as roff: backslashes and hyphens escaped, no line that starts
# with a control character.
cat >"$work/roff.awk" <<'AWK'
function roff(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    if (text ~ /^[.']/) text = "\\&" text
    return text
}
AWK

# The footer lines, counted over all commands: those of more than one stand
# once at the end.
for command in $commands; do
    awk '/^(Positionals|Options|Subcommands):$/ { list = 1; after = 0; next }
         list && /^$/ { list = 0; after = 1; next }
         after && NF { print }' "$work/$command.help" | sort -u
done | sort | uniq -d >"$work/shared"

cat >"$work/command.awk" <<'AWK'
BEGIN { while ((getline line < shared) > 0) common[line] = 1 }
NR == 1 { summary = $0; next }
/^Usage: / { sub(/^Usage: /, ""); print ".SS \"" roff($0) "\""; print roff(summary); next }
/^(Positionals|Options|Subcommands):$/ { list = 1; after = 0; next }
list && /^$/ { list = 0; after = 1; next }
list && /^  [^ ]/ {
    item = $0; sub(/^  /, "", item)
    text = ""
    if (match(item, /  +/)) { text = substr(item, RSTART + RLENGTH); item = substr(item, 1, RSTART - 1) }
    pending = (item ~ /^-h,--help$/) ? "" : item
    if (pending != "" && text != "") { emit(pending, text); pending = "" }
    next
}
list && /^   +[^ ]/ { text = $0; sub(/^ +/, "", text); if (pending != "") emit(pending, text); pending = ""; next }
after && NF && !($0 in common) { print ".PP"; print roff($0) }
# The option or argument in bold, its value's type as it is.
function emit(item, text,    name, rest) {
    name = item; rest = ""
    if (match(name, / /)) { rest = substr(name, RSTART); name = substr(name, 1, RSTART - 1) }
    print ".TP"
    print "\\fB" roff(name) "\\fR" roff(rest)
    print roff(text)
}
AWK
echo '{ print ".PP"; print roff($0) }' >"$work/shared.awk"

{
    echo "[COMMANDS]"
    for command in $commands; do
        awk -f "$work/roff.awk" -f "$work/command.awk" -v shared="$work/shared" "$work/$command.help"
    done
    if [ -s "$work/shared" ]; then
        echo '.SS "Every command that uses the instrument"'
        awk -f "$work/roff.awk" -f "$work/shared.awk" "$work/shared"
    fi
} >"$output"
