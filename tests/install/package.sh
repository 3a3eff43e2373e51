#!/bin/sh
# CPack builds the Debian package, and the package is what Debian expects:
# the stripped program, the compressed manual page, the plain-text manual,
# the copyright file and the changelog under /usr, owned by root with modes
# 755 and 644, with its control fields and the library dependencies found by
# dpkg-shlibdeps. The program taken out of the package compares the example
# pair, and -u stores defaults in that stripped copy.
#   package.sh SOURCE_DIR BUILD_DIR CPACK
# Exit 77 (skipped) when cpack, dpkg-deb, dpkg-shlibdeps or file is missing.
set -eu
source_dir="$1"
build_dir="$2"
cpack="$3"

[ -x "$cpack" ] || command -v "$cpack" >/dev/null 2>&1 \
    || { echo "cpack not found: skipped"; exit 77; }
for tool in dpkg-deb dpkg-shlibdeps file gzip; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvo-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT HUP INT TERM
fail() { echo "FAILED: $*"; exit 1; }

. "$(dirname "$0")/make_deb.sh"
make_deb "$cpack" "$build_dir"

# Every entry: its mode, its owner and its path, one a line.
dpkg-deb -c "$deb" | awk '{ sub(/^\.\//, "", $NF); sub(/\/$/, "", $NF); print $1, $2, $NF }' \
    >"$tmp/entries"
cat >"$tmp/expected" <<EOF
drwxr-xr-x root/root usr
drwxr-xr-x root/root usr/bin
-rwxr-xr-x root/root usr/bin/talvo
drwxr-xr-x root/root usr/share
drwxr-xr-x root/root usr/share/doc
drwxr-xr-x root/root usr/share/doc/talvo
-rw-r--r-- root/root usr/share/doc/talvo/changelog.gz
-rw-r--r-- root/root usr/share/doc/talvo/copyright
-rw-r--r-- root/root usr/share/doc/talvo/talvo.doc
drwxr-xr-x root/root usr/share/man
drwxr-xr-x root/root usr/share/man/man1
-rw-r--r-- root/root usr/share/man/man1/talvo.1.gz
EOF
sort "$tmp/entries" >"$tmp/entries.sorted"
sort "$tmp/expected" >"$tmp/expected.sorted"
cmp -s "$tmp/entries.sorted" "$tmp/expected.sorted" || {
    diff -u "$tmp/expected.sorted" "$tmp/entries.sorted" || true
    fail "the package's entries, modes or owners are not as expected"
}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = talvo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.2 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Description | sed -n 2p | grep -q . || fail "no long description"
field Depends | grep -q libc6 \
    || fail "Depends '$(field Depends)' lacks the C library (dpkg-shlibdeps not run?)"

# The files as installed from the package.
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
program="$root/usr/bin/talvo"
file "$program" | grep -q ', stripped' || { file "$program"; fail "the program is not stripped"; }
# The manual page names the package's directories under /usr.
sed -e 's|@TALVO_BINDIR@|/usr/bin|g' -e 's|@TALVO_DOCDIR@|/usr/share/doc/talvo|g' \
    "$source_dir/doc/talvo.1" >"$tmp/talvo.1"
gzip -dc "$root/usr/share/man/man1/talvo.1.gz" | cmp -s - "$tmp/talvo.1" \
    || fail "the compressed manual page is not doc/talvo.1 with the directories under /usr"
gzip -dc "$root/usr/share/doc/talvo/changelog.gz" | head -n 1 | grep -q '^talvo (1\.2) ' \
    || fail "the changelog does not begin with the entry of version 1.2"
grep -q 'Copyright' "$root/usr/share/doc/talvo/copyright" || fail "no copyright notice"
cmp -s "$root/usr/share/doc/talvo/talvo.doc" "$source_dir/talvo.doc" \
    || fail "the packaged talvo.doc differs from the committed one"

# Runs the program without a controlling terminal where that can be had,
# with no input; the exit status goes into $status.
run() {
    status=0
    if command -v setsid >/dev/null 2>&1; then
        setsid -w "$@" </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
    else
        "$@" </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
    fi
}

cd "$source_dir"
run "$program" examples/old.bin examples/new.bin
[ "$status" -eq 0 ] || { cat "$tmp/out" "$tmp/err"; fail "exit status $status, expected 0"; }
grep -q "Comparison complete" "$tmp/out" || { cat "$tmp/out"; fail "no 'Comparison complete'"; }

# The stored defaults live in the program's data, which stripping keeps:
# -u finds them in the stripped copy and writes new ones there.
run "$program" '?'
grep -q "Default options are: -x " "$tmp/out" \
    || { cat "$tmp/out"; fail "the packaged program does not show its delivered defaults"; }
run "$program" -u -a
[ "$status" -eq 0 ] || { cat "$tmp/out" "$tmp/err"; fail "-u -a: exit status $status"; }
grep -q "New default options are: -a -x" "$tmp/out" \
    || { cat "$tmp/out" "$tmp/err"; fail "-u -a did not report the new defaults"; }
run "$program" '?'
grep -q "Default options are: -a -x " "$tmp/out" \
    || { cat "$tmp/out"; fail "the stripped program did not keep its new defaults"; }
run "$program" examples/old.bin examples/new.bin
grep -q "^Options are: -a -x " "$tmp/out" \
    || { cat "$tmp/out"; fail "a comparison does not use the stored -a"; }

echo "package: $(basename "$deb") with $(wc -l <"$tmp/entries") entries"
