#!/bin/sh
# lintian finds no error and no warning in the Debian package.
#   lintian.sh BUILD_DIR CPACK
# Exit 77 (skipped) when lintian is not installed.
set -eu
build_dir="$1"
cpack="$2"

command -v lintian >/dev/null 2>&1 || { echo "lintian not installed: skipped"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/talvo-lintian.XXXXXX")
trap 'rm -rf "$tmp"' EXIT HUP INT TERM
fail() { echo "FAILED: $*"; exit 1; }

. "$(dirname "$0")/make_deb.sh"
make_deb "$cpack" "$build_dir"

# Errors and warnings only (lintian's default), with no profile or
# configuration of the user's. Its own status is not relied on: older
# versions end with 0 after a warning.
status=0
lintian --no-cfg "$deb" >"$tmp/report" 2>"$tmp/lintian.err" || status=$?
if grep -q '^[EW]: ' "$tmp/report"; then
    cat "$tmp/report"
    fail "lintian reports errors or warnings"
fi
if [ "$status" -ne 0 ]; then
    cat "$tmp/report" "$tmp/lintian.err"
    fail "lintian ended with status $status"
fi
echo "lintian: no error and no warning in $(basename "$deb")"
