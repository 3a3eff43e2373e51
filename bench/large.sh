#!/bin/sh
# Files larger than 32,700 bytes (--max-size), whole process against the
# tools a user would pick instead: a 16 MiB pair with 100 scattered
# in-place changes, and the same with a 3 KB insertion and a 2 KB cut
# added, against cmp -l; two unrelated 512 KiB files against diff (its
# default mode) on their bytes written one per line (xxd -p -c1); a
# program of over 1 MiB against its stripped copy, against the same diff.
# Median wall seconds and peak KB of RUNS runs (default 5), and for each
# TALVO run whether its listing carries the warning that the search was
# cut short. The fixtures are built in a temporary directory.
#
#   bench/large.sh BUILD_DIR [PROGRAM]
#
# PROGRAM (default BUILD_DIR/talvo, which is not stripped) is the program
# compared with its stripped copy.
set -eu
build=${1:?usage: large.sh BUILD_DIR [PROGRAM]}
talvo=$(cd "$build" && pwd)/talvo
program=${2:-$talvo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}
cd "$work"

# ------------------------------------------------------------- fixtures

# Writes the byte (value) at each offset of the file, from "offset value"
# lines on standard input.
patch_bytes() {
    while read -r at value; do
        printf "\\$(printf %03o "$value")" | dd of="$1" bs=1 seek="$at" conv=notrunc 2>/dev/null
    done
}

head -c 16777216 /dev/urandom > big.1
cp big.1 big.2
# 100 changes, one in each 1/100 of the file, each byte to another value.
awk 'BEGIN { srand(100); for (e = 0; e < 100; e++) printf "%d\n", e * 167772 + int(rand() * 167000) }' |
while read -r at; do
    old=$(od -An -tu1 -j "$at" -N1 big.1 | tr -d ' ')
    echo "$at $(( (old + 1 + at % 254) % 256 ))"
done | patch_bytes big.2
# The same with 3,000 random bytes inserted at 5 MiB and 2,000 cut at
# 11 MiB.
head -c 3000 /dev/urandom > insert
{ head -c 5242880 big.2; cat insert; tail -c +5242881 big.2 | head -c 6291456;
  tail -c +11536337 big.2 | tail -c +2001; } > shifted.2
head -c 524288 /dev/urandom > unrelated.1
head -c 524288 /dev/urandom > unrelated.2
cp "$program" program.1
cp "$program" program.2
strip program.2
for f in unrelated.1 unrelated.2 program.1 program.2; do xxd -p -c1 "$f" > "$f.x"; done

# Median seconds and peak kilobytes of a command, its output in $work/output
# (a file: /dev/null is a character device, which TALVO takes for the screen).
measure() {
    i=0
    : > times
    while [ $i -lt $runs ]; do
        /usr/bin/time -f "%e %M" -o last "$@" > output 2>&1 || true
        tail -n 1 last >> times
        i=$((i + 1))
    done
    sort -n times | awk -v n=$runs 'NR == int((n + 1) / 2) { printf "%s %s", $1, $2 }'
}

# "exact" or "cut" from the listing of the last TALVO run.
verdict() {
    if grep -q '^Warning: the differences shown may not be the fewest' output; then echo cut; else echo exact; fi
}

printf '%-10s %10s %11s %7s %9s %10s %8s %8s\n' pair "sizes" "talvo s/KB" search \
    "reports" peer "peer s/KB" ratio
row() {
    # pair, sizes, talvo s and KB, verdict, reports, peer name, peer s and KB
    echo "$@" | awk '{ r = ($8 > 0) ? $3 / $8 : 0;
        printf "%-10s %10s %5s/%-6s %7s %9s %10s %4s/%-6s %6.2f\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, r }'
}
count_reports() { grep -cE '^(Changed|Deleted|Inserted)' output || true; }

t=$(measure "$talvo" --max-size=32M big.1 big.2); v=$(verdict); n=$(count_reports)
c=$(measure cmp -l big.1 big.2)
row 100-edits 16M/16M "$t" "$v" "$n" cmp-l "$c"
t=$(measure "$talvo" --max-size=32M big.1 shifted.2); v=$(verdict); n=$(count_reports)
c=$(measure cmp -l big.1 shifted.2)
row shifted 16M/16M "$t" "$v" "$n" cmp-l "$c"
t=$(measure "$talvo" --max-size=1M unrelated.1 unrelated.2); v=$(verdict); n=$(count_reports)
d=$(measure diff unrelated.1.x unrelated.2.x)
row unrelated 512K/512K "$t" "$v" "$n" diff "$d"
s1=$(wc -c < program.1); s2=$(wc -c < program.2)
t=$(measure "$talvo" --max-size=64M program.1 program.2); v=$(verdict); n=$(count_reports)
d=$(measure diff program.1.x program.2.x)
row program "$((s1 / 1024))K/$((s2 / 1024))K" "$t" "$v" "$n" diff "$d"
