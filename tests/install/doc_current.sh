#!/bin/sh
# The committed plain-text manual talvo.doc is what doc/make-doc renders
# from doc/talvo.1 now, so the two never drift apart.
#   doc_current.sh SOURCE_DIR BUILD_DIR
# Exit 77 (skipped) when groff or col is not installed.
set -eu
source_dir="$1"
build_dir="$2"

for tool in groff col; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done

fresh="$build_dir/talvo.doc.fresh"
sh "$source_dir/doc/make-doc" "$fresh"
if ! cmp -s "$fresh" "$source_dir/talvo.doc"; then
    echo "talvo.doc is out of date; run doc/make-doc and commit the result:"
    diff -u "$source_dir/talvo.doc" "$fresh" | head -40 || true
    exit 1
fi

# The text stays inside 78 columns and is plain ASCII without overstrikes.
if LC_ALL=C grep -n "$(printf '[\010]')" "$fresh" >/dev/null; then
    echo "talvo.doc holds backspace overstrikes"; exit 1
fi
if LC_ALL=C grep -n "$(printf '[^\t -~]')" "$fresh"; then
    echo "talvo.doc holds characters outside printable ASCII"; exit 1
fi
long=$(awk 'length($0) > 78 { print FNR ": " $0 }' "$fresh")
if [ -n "$long" ]; then
    echo "lines wider than 78 columns:"; echo "$long"; exit 1
fi
echo "talvo.doc is current"
