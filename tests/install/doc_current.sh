#!/bin/sh
# The committed plain-text manual talvo.doc says what doc/make-doc renders
# from doc/talvo.1 now, so the two never drift apart.
#   doc_current.sh SOURCE_DIR BUILD_DIR [TEXT]
# TEXT is the plain-text manual to check (default SOURCE_DIR/talvo.doc).
# Exit 77 (skipped) when groff or col is not installed.
#
# The two are compared word by word, not line by line: another version of
# groff may fill, indent or space the same text differently, and that is no
# fault of the manual. A word added, dropped or changed on either side is.
set -eu
source_dir="$1"
build_dir="$2"
text="${3:-$source_dir/talvo.doc}"

for tool in groff col; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done

fresh=$(mktemp "$build_dir/talvo.doc.fresh.XXXXXX")
trap 'rm -f "$fresh" "$fresh.words" "$fresh.committed"' EXIT HUP INT TERM
sh "$source_dir/doc/make-doc" "$fresh"

words() { awk '{ for (i = 1; i <= NF; i++) print $i }' "$1"; }
words "$fresh" >"$fresh.words"
words "$text" >"$fresh.committed"
if ! cmp -s "$fresh.words" "$fresh.committed"; then
    echo "talvo.doc does not say what doc/talvo.1 says; run doc/make-doc and commit"
    echo "the result. Words of talvo.doc (-) against those of the page (+):"
    diff -u "$fresh.committed" "$fresh.words" | sed -n '3,40p' || true
    exit 1
fi
if ! cmp -s "$fresh" "$text"; then
    echo "note: the words agree, but this groff ($(groff -v 2>/dev/null | sed -n 1p))"
    echo "lays them out differently from the committed talvo.doc"
fi

# The text stays inside 78 columns and is plain ASCII without overstrikes.
if LC_ALL=C grep -n "$(printf '[\010]')" "$text" >/dev/null; then
    echo "talvo.doc holds backspace overstrikes"; exit 1
fi
if LC_ALL=C grep -n "$(printf '[^\t -~]')" "$text"; then
    echo "talvo.doc holds characters outside printable ASCII"; exit 1
fi
long=$(awk 'length($0) > 78 { print FNR ": " $0 }' "$text")
if [ -n "$long" ]; then
    echo "lines wider than 78 columns:"; echo "$long"; exit 1
fi
echo "talvo.doc is current"
