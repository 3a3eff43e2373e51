#!/bin/sh
# doc_current.sh passes a talvo.doc that another groff could have laid out
# (other line breaks, indents and spacing) and fails one whose words differ
# from the manual page's.
#   doc_check.sh SOURCE_DIR BUILD_DIR
# Exit 77 (skipped) when groff or col is not installed.
set -eu
source_dir="$1"
build_dir="$2"
check="$source_dir/tests/install/doc_current.sh"

for tool in groff col fmt; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvo-doc.XXXXXX")
trap 'rm -rf "$tmp"' EXIT HUP INT TERM
fail() { echo "FAILED: $*"; exit 1; }
doc="$source_dir/talvo.doc"

# Laid out anew: filled to 60 columns, indented by four, blank lines doubled.
fmt -w 60 "$doc" | sed 's/^ */    /; s/^ *$//' | awk '{ print } /^$/ { print "" }' \
    >"$tmp/layout.doc"
cmp -s "$tmp/layout.doc" "$doc" && fail "the new layout is the old one"
sh "$check" "$source_dir" "$build_dir" "$tmp/layout.doc" >"$tmp/out" 2>&1 \
    || { cat "$tmp/out"; fail "a talvo.doc laid out differently was refused"; }

# Different words: one changed, one line dropped, one word added.
sed '0,/32,700/s//32,701/' "$doc" >"$tmp/changed.doc"
grep -v 'cmp -s' "$doc" >"$tmp/dropped.doc"
sed '0,/^DESCRIPTION/s//DESCRIPTION more/' "$doc" >"$tmp/added.doc"
for variant in changed dropped added; do
    cmp -s "$tmp/$variant.doc" "$doc" && fail "$variant: the text did not change"
    if sh "$check" "$source_dir" "$build_dir" "$tmp/$variant.doc" >"$tmp/out" 2>&1; then
        cat "$tmp/out"; fail "a talvo.doc with words $variant was taken as current"
    fi
    grep -q "does not say what doc/talvo.1 says" "$tmp/out" \
        || { cat "$tmp/out"; fail "$variant: not refused for its words"; }
done
echo "doc check: layout passes, words are compared"
