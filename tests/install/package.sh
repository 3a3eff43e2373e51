#!/bin/sh
# CPack builds the Debian package, and the package holds the program, the
# manual page and the plain-text manual under /usr, with its control fields
# and the library dependencies found by dpkg-shlibdeps.
#   package.sh BUILD_DIR CPACK
# Exit 77 (skipped) when cpack, dpkg-deb or dpkg-shlibdeps is missing.
set -eu
build_dir="$1"
cpack="$2"

[ -x "$cpack" ] || command -v "$cpack" >/dev/null 2>&1 \
    || { echo "cpack not found: skipped"; exit 77; }
for tool in dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool not installed: skipped"; exit 77; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvo-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT HUP INT TERM
fail() { echo "FAILED: $*"; exit 1; }

"$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 \
    || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
set -- "$tmp"/talvo_*.deb
[ -f "$1" ] || { cat "$tmp/cpack.log"; fail "no talvo_*.deb made"; }
deb="$1"

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||' >"$tmp/files"
for f in usr/bin/talvo usr/share/doc/talvo/talvo.doc; do
    grep -qx "$f" "$tmp/files" || { cat "$tmp/files"; fail "$f not in the package"; }
done
grep -Eqx 'usr/share/man/man1/talvo\.1(\.gz)?' "$tmp/files" \
    || { cat "$tmp/files"; fail "manual page not in the package"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = talvo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 1.2 ] || fail "Version is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
field Description | sed -n 2p | grep -q . || fail "no long description"
field Depends | grep -q libc6 \
    || fail "Depends '$(field Depends)' lacks the C library (dpkg-shlibdeps not run?)"

echo "package: $(basename "$deb") with $(wc -l <"$tmp/files") entries"
