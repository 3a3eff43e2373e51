#!/bin/sh
# The manual page renders without a single groff warning.
#   man_page.sh SOURCE_DIR
# Exit 77 (skipped) when groff is not installed.
set -eu
page="$1/doc/talvo.1"

command -v groff >/dev/null 2>&1 || { echo "groff not installed: skipped"; exit 77; }

warnings=$(LC_ALL=C groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null) || {
    echo "groff failed on $page:"; echo "$warnings"; exit 1; }
if [ -n "$warnings" ]; then
    echo "groff warnings for $page:"
    echo "$warnings"
    exit 1
fi

# Every section that a reader looks for is there, in this order.
sections=$(sed -n 's/^\.SH *"\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page" | tr '\n' '|')
expected="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|FILE PAIRING|PAGER KEYS|EXIT STATUS|FILES|LIMITS|"
case "$sections" in
    "$expected"*) ;;
    *) echo "sections are: $sections"; echo "expected to begin: $expected"; exit 1 ;;
esac
echo "man page: no warnings"
