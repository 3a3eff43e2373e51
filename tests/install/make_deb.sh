# Sourced by the package tests: builds the Debian package into $tmp with
# cpack and sets deb to its path, or fails with cpack's log.
#   make_deb CPACK BUILD_DIR
make_deb() {
    "$1" -G DEB --config "$2/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 \
        || { cat "$tmp/cpack.log"; fail "cpack -G DEB"; }
    set -- "$tmp"/talvo_*.deb
    [ -f "$1" ] || { cat "$tmp/cpack.log"; fail "no talvo_*.deb made"; }
    deb="$1"
}
