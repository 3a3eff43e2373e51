#!/bin/sh
# The whole program against the tools a user would pick instead, on the
# benchmark's pairs (written by talvo_bench --write): median wall time of
# five runs and peak memory of each; then the two pairs where the search
# itself is the cost (unrelated 32,700-byte files, and 5,000 scattered
# edits) against diff --minimal with all cores and on one core (taskset -c 0
# for both programs), with TALVO's processor time on all cores against one;
# then a run over 1,000 file pairs in two directories against diff -r.
#
#   bench/peers.sh BUILD_DIR
set -eu
build=${1:?usage: peers.sh BUILD_DIR}
talvo=$build/talvo
bench=$build/bench/talvo_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-5}

"$bench" --write "$work"

# Median seconds and peak kilobytes of a command (its output discarded);
# with MEASURE_CPU=1 also its median processor seconds (user + system).
measure() {
    i=0
    : > "$work/times"
    while [ $i -lt $runs ]; do
        # Output to a file: /dev/null is a character device, which TALVO
        # takes for the screen.
        /usr/bin/time -f "%e %M %U %S" -o "$work/last" "$@" > "$work/output" 2>&1 || true
        tail -n 1 "$work/last" >> "$work/times"
        i=$((i + 1))
    done
    wall=$(sort -n "$work/times" | awk -v n=$runs 'NR == int((n + 1) / 2) { printf "%s %s", $1, $2 }')
    if [ "${MEASURE_CPU:-0}" = 1 ]; then
        cpu=$(awk '{ printf "%.2f\n", $3 + $4 }' "$work/times" | sort -n |
            awk -v n=$runs 'NR == int((n + 1) / 2)')
        echo "$wall $cpu"
    else
        echo "$wall"
    fi
}

echo "cores: $(nproc)"
printf '%-12s %16s %16s %16s %16s %9s %9s\n' pair "talvo s/KB" "diff-min s/KB" "diff s/KB" \
    "cmp-l s/KB" "min/talvo" "talvo/cmp"
for kind in identical one-byte 20-edits 5pct-edits moved-block 2-letters unrelated 5000-edits; do
    a=$work/$kind.1
    b=$work/$kind.2
    xxd -p -c1 "$a" > "$a.x"
    xxd -p -c1 "$b" > "$b.x"
    t=$(measure "$talvo" "$a" "$b")
    m=$(measure diff --minimal "$a.x" "$b.x")
    d=$(measure diff "$a.x" "$b.x")
    c=$(measure cmp -l "$a" "$b")
    echo "$kind $t $m $d $c" | awk '{
        r1 = ($2 > 0) ? $4 / $2 : 0; r2 = ($8 > 0) ? $2 / $8 : 0;
        printf "%-12s %8s/%-7s %8s/%-7s %8s/%-7s %8s/%-7s %9.2f %9.2f\n",
            $1, $2, $3, $4, $5, $6, $7, $8, $9, r1, r2 }'
done

# The search cases: all cores and one core, TALVO against diff --minimal on
# the files written one byte per line.
echo
if command -v taskset > /dev/null 2>&1; then
    one_core="taskset -c 0"
else
    one_core=""
    echo "(taskset not found: the one-core runs use every core)"
fi
printf '%-12s %9s %9s %9s %9s %9s %9s %9s\n' pair "talvo s" "diff-m s" "min/talvo" \
    "1c talvo" "1c diff-m" "min/talvo" "cpu/1c"
for kind in unrelated 5000-edits; do
    a=$work/$kind.1
    b=$work/$kind.2
    t=$(MEASURE_CPU=1 measure "$talvo" "$a" "$b")
    m=$(measure diff --minimal "$a.x" "$b.x")
    t1=$(MEASURE_CPU=1 measure $one_core "$talvo" "$a" "$b")
    m1=$(measure $one_core diff --minimal "$a.x" "$b.x")
    echo "$kind $t $m $t1 $m1" | awk '{
        # kind, talvo wall peak cpu, diff wall peak, 1c talvo wall peak cpu, 1c diff wall peak
        r = ($2 > 0) ? $5 / $2 : 0; r1 = ($7 > 0) ? $10 / $7 : 0; c = ($9 > 0) ? $4 / $9 : 0;
        printf "%-12s %9s %9s %9.2f %9s %9s %9.2f %9.2f\n", $1, $2, $5, r, $7, $10, r1, c }'
done
echo "min/talvo: diff --minimal's wall time over TALVO's; cpu/1c: TALVO's processor time"
echo "on all cores over its processor time on one core"

# 1,000 pairs of 100 to 4,000 bytes with a few edits each.
mkdir "$work/one" "$work/two"
awk -v dir="$work" 'BEGIN {
    srand(1000);
    for (f = 0; f < 1000; f++) {
        n = 100 + int(rand() * 3900);
        a = sprintf("%s/one/f%04d.bin", dir, f); b = sprintf("%s/two/f%04d.bin", dir, f);
        s = ""; for (i = 0; i < n; i++) s = s sprintf("%c", 32 + int(rand() * 90));
        printf "%s", s > a; close(a);
        for (e = 0; e < 3; e++) { p = 1 + int(rand() * (n - 1)); s = substr(s, 1, p - 1) "#" substr(s, p + 1) }
        printf "%s", s > b; close(b);
    }
}' </dev/null
t=$(measure "$talvo" "$work/one" "$work/two")
d=$(measure diff -r "$work/one" "$work/two")
echo "1000-pairs $t $d" | awk '{ printf "%-12s talvo %s s/%s KB, diff -r %s s/%s KB, talvo/diff-r %.2f\n",
    $1, $2, $3, $4, $5, ($4 > 0) ? $2 / $4 : 0 }'
