#!/bin/sh
# `cmake --install` into a scratch DESTDIR puts the program, the manual page
# (naming the directories of its prefix, also of a prefix given only at
# install time) and the plain-text manual in place, and the installed
# program works: it compares the example pair, and a copy of it keeps
# default options of its own.
#   install.sh SOURCE_DIR BUILD_DIR CMAKE PREFIX BINDIR MANDIR DOCDIR
set -eu
source_dir="$1"
build_dir="$2"
cmake="$3"
prefix="$4"
bindir="$5"
mandir="$6"
docdir="$7"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvo-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT HUP INT TERM

fail() { echo "FAILED: $*"; exit 1; }

# Runs the program without a controlling terminal where that can be had,
# with no input, output into $tmp/out and messages into $tmp/err; the exit
# status goes into $status.
run() {
    status=0
    if command -v setsid >/dev/null 2>&1; then
        setsid -w "$@" </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
    else
        "$@" </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
    fi
}

# The manual page installed under a prefix is doc/talvo.1 with the
# directories of that prefix put in (a minus sign written \- as everywhere
# in the page), and its FILES section names them.
check_page() {  # PAGE PREFIX
    bin_path=$(printf '%s' "$2/$bindir" | sed 's/-/\\-/g')
    doc_path=$(printf '%s' "$2/$docdir" | sed 's/-/\\-/g')
    bin_text=$(printf '%s' "$bin_path" | sed 's/\\/\\\\/g')
    doc_text=$(printf '%s' "$doc_path" | sed 's/\\/\\\\/g')
    sed -e "s|@TALVO_BINDIR@|$bin_text|g" -e "s|@TALVO_DOCDIR@|$doc_text|g" \
        "$source_dir/doc/talvo.1" >"$tmp/expected.1"
    cmp -s "$1" "$tmp/expected.1" || {
        diff -u "$tmp/expected.1" "$1" | head -n 20
        fail "installed manual page is not doc/talvo.1 with the paths of $2"
    }
    awk '/^\.SH/ { files = $0 == ".SH FILES"; next } files' "$1" >"$tmp/files.1"
    for path in "$bin_path/talvo" "$doc_path/talvo.doc"; do
        grep -qxF ".I $path" "$tmp/files.1" || fail "FILES does not name $path"
    done
}

DESTDIR="$tmp/root" "$cmake" --install "$build_dir" >"$tmp/install.log" 2>&1 \
    || { cat "$tmp/install.log"; fail "cmake --install"; }

root="$tmp/root$prefix"
program="$root/$bindir/talvo"
for f in "$program" "$root/$mandir/man1/talvo.1" "$root/$docdir/talvo.doc"; do
    [ -f "$f" ] || { cat "$tmp/install.log"; fail "not installed: $f"; }
done
[ -x "$program" ] || fail "installed program is not executable"
check_page "$root/$mandir/man1/talvo.1" "$prefix"
cmp -s "$root/$docdir/talvo.doc" "$source_dir/talvo.doc" \
    || fail "installed talvo.doc differs from the committed one"

# A prefix given at install time is the one that the page names.
elsewhere="$tmp/other-prefix"
"$cmake" --install "$build_dir" --prefix "$elsewhere" >"$tmp/install.log" 2>&1 \
    || { cat "$tmp/install.log"; fail "cmake --install --prefix"; }
check_page "$elsewhere/$mandir/man1/talvo.1" "$elsewhere"

# The installed program compares the example pair into a redirected file.
cd "$source_dir"
run "$program" examples/old.bin examples/new.bin
[ "$status" -eq 0 ] || { cat "$tmp/out" "$tmp/err"; fail "exit status $status, expected 0"; }
grep -q "Comparison complete" "$tmp/out" \
    || { cat "$tmp/out"; fail "no 'Comparison complete' in the listing"; }
grep -q "^TALVO version 1.2 - " "$tmp/out" || fail "no version line in the listing"

# A copy of the installed program takes defaults of its own with -u, and
# the installed file stays as it was.
mkdir "$tmp/own"
cp -p "$program" "$tmp/own/talvo"
run "$tmp/own/talvo" -u -a
[ "$status" -eq 0 ] || { cat "$tmp/out" "$tmp/err"; fail "-u -a: exit status $status"; }
grep -q "New default options are: -a -x" "$tmp/out" \
    || { cat "$tmp/out" "$tmp/err"; fail "-u -a did not report the new defaults"; }
run "$tmp/own/talvo" '?'
grep -q "Default options are: -a -x " "$tmp/out" \
    || { cat "$tmp/out"; fail "the copy does not show its new defaults"; }
run "$program" '?'
grep -q "Default options are: -x " "$tmp/out" \
    || { cat "$tmp/out"; fail "the installed program lost its delivered defaults"; }

# An installed program that the user cannot write keeps working and keeps
# its defaults: -u refuses, and the file stays byte for byte as it was.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
    chmod 755 "$tmp"
    cp "$program" "$tmp/before"
    run setpriv --reuid=65534 --regid=65534 --clear-groups "$program" -u -a
    [ "$status" -eq 1 ] || { cat "$tmp/out" "$tmp/err"; fail "-u on a read-only install: exit status $status"; }
    grep -q "couldn't update default options" "$tmp/err" \
        || { cat "$tmp/err"; fail "-u on a read-only install: no refusal"; }
    cmp -s "$tmp/before" "$program" || fail "-u changed a program file the user cannot write"
    mkdir "$tmp/pair"
    cp examples/old.bin examples/new.bin "$tmp/pair/"
    chmod -R a+rX "$tmp/pair"
    cd "$tmp/pair"
    run setpriv --reuid=65534 --regid=65534 --clear-groups "$program" old.bin new.bin
    cd "$source_dir"
    [ "$status" -eq 0 ] || { cat "$tmp/out" "$tmp/err"; fail "read-only install: comparison exit status $status"; }
fi

echo "install: program, manual page and talvo.doc in place and working"
