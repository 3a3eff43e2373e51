#!/bin/sh
# The cost of a pair, whole process, against the tools a user would pick
# instead: 1,000 pairs of about 4 KB in two directories against diff -r;
# one 32,700-byte pair with 20 one-byte edits, and two identical files,
# against cmp -l; a pattern run over 8,000 files per directory whose second
# pattern keeps a wildcard ('q/b/*.b?n') against the same run with
# 'q/b/*.*'; the system calls per pair (where strace is installed) and the
# peak memory of each TALVO run. The fixtures are built in a temporary
# directory.
#
#   bench/pairs.sh BUILD_DIR        (ROUNDS=n: rounds per case, default 7)
#
# Each round times a batch of runs of the first command, then of the
# second; the figures are the medians over the rounds of the time per run
# and of the ratio of the two (taken round by round).
set -eu
build=${1:?usage: pairs.sh BUILD_DIR}
talvo=$(cd "$build" && pwd)/talvo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=${ROUNDS:-7}
cd "$work"

# ------------------------------------------------------------- fixtures

# 1,000 pairs of 3,800 to 4,400 printable bytes, three one-byte edits each.
mkdir one two
awk 'BEGIN {
    srand(1000);
    for (f = 0; f < 1000; f++) {
        n = 3800 + int(rand() * 600);
        a = sprintf("one/f%04d.bin", f); b = sprintf("two/f%04d.bin", f);
        s = ""; for (i = 0; i < n; i++) s = s sprintf("%c", 32 + int(rand() * 90));
        printf "%s", s > a; close(a);
        for (e = 0; e < 3; e++) { p = 1 + int(rand() * (n - 1)); s = substr(s, 1, p - 1) "#" substr(s, p + 1) }
        printf "%s", s > b; close(b);
    }
}' </dev/null

# 32,700 random bytes; a copy with 20 bytes changed; an identical copy.
head -c 32700 /dev/urandom > edits.1
cp edits.1 edits.2
cp edits.1 same.1
cp edits.1 same.2
awk 'BEGIN { srand(20); for (e = 0; e < 20; e++) printf "%d %d\n", e * 1630 + int(rand() * 1600), 1 + int(rand() * 254) }' |
while read -r at value; do
    old=$(od -An -tu1 -j "$at" -N1 edits.1 | tr -d ' ')
    new=$(( (old + value) % 256 ))
    printf "\\$(printf %03o "$new")" | dd of=edits.2 bs=1 seek="$at" conv=notrunc 2>/dev/null
done

# 8,000 small files in each of q/a and q/b.
mkdir -p q/a q/b
awk 'BEGIN {
    for (f = 0; f < 8000; f++) {
        a = sprintf("q/a/f%04d.bin", f); b = sprintf("q/b/f%04d.bin", f);
        printf "file %d\n", f > a; close(a);
        printf "file %d!\n", f > b; close(b);
    }
}' </dev/null
# A directory changed within the last two seconds is read again by every
# search (its time stamp could hide a change); let the fixture age first.
sleep 3

# ------------------------------------------------------------- measuring

# Nanoseconds per run of a command (a shell function), over count runs,
# its output into a file (not /dev/null, a device that TALVO takes for the
# screen).
per_run() {
    count=$1
    shift
    start=$(date +%s%N)
    i=0
    while [ "$i" -lt "$count" ]; do
        "$@" > "$work/output" 2>&1 || true
        i=$((i + 1))
    done
    end=$(date +%s%N)
    echo $(( (end - start) / count ))
}

# label count command_a command_b: rounds of a batch of each in turn;
# prints the median milliseconds per run of each and the median ratio.
compare() {
    label=$1 count=$2 a=$3 b=$4
    : > "$work/rounds"
    r=0
    while [ "$r" -lt "$rounds" ]; do
        ta=$(per_run "$count" "$a")
        tb=$(per_run "$count" "$b")
        echo "$ta $tb" >> "$work/rounds"
        r=$((r + 1))
    done
    awk -v label="$label" -v a="$a" -v b="$b" '
        { ta[NR] = $1; tb[NR] = $2; ratio[NR] = $1 / $2 }
        function median(v, n,    i, j, t) {
            for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        END { printf "%-16s %-14s %9.3f ms   %-14s %9.3f ms   ratio %5.2f\n",
                     label, a, median(ta, NR) / 1e6, b, median(tb, NR) / 1e6, median(ratio, NR) }' "$work/rounds"
}

talvo_dirs() { "$talvo" one two; }
diff_dirs() { diff -r one two; }
talvo_edits() { "$talvo" edits.1 edits.2; }
cmp_edits() { cmp -l edits.1 edits.2; }
talvo_same() { "$talvo" same.1 same.2; }
cmp_same() { cmp -l same.1 same.2; }
talvo_wild() { "$talvo" 'q/a/*.bin' 'q/b/*.b?n'; }
talvo_all() { "$talvo" 'q/a/*.bin' 'q/b/*.*'; }

echo "rounds: $rounds; cores: $(nproc)"
compare "1000 pairs" 5 talvo_dirs diff_dirs
compare "20 edits" 100 talvo_edits cmp_edits
compare "identical" 100 talvo_same cmp_same
compare "8000 files" 1 talvo_wild talvo_all

# Peak memory (KB) of each TALVO run.
peak() {
    /usr/bin/time -f "%M" -o "$work/peak" "$talvo" "$@" > "$work/output" 2>&1 || true
    tail -n 1 "$work/peak"
}
echo "peak KB: 1000 pairs $(peak one two), 20 edits $(peak edits.1 edits.2)," \
    "identical $(peak same.1 same.2), 8000 files $(peak 'q/a/*.bin' 'q/b/*.b?n')" \
    "and $(peak 'q/a/*.bin' 'q/b/*.*')"

# System calls per pair (strace -c totals, start-up included, divided by
# the number of pairs).
calls() {
    pairs=$1
    shift
    strace -f -c -o "$work/strace" "$@" > "$work/output" 2>&1 || true
    awk -v pairs="$pairs" '$NF == "total" { printf "%.1f", $(NF - 2) / pairs }' "$work/strace"
}
if command -v strace > /dev/null 2>&1; then
    echo "system calls per pair (start-up included):"
    echo "  1000 pairs: talvo $(calls 1000 "$talvo" one two), diff -r $(calls 1000 diff -r one two)"
    echo "  20 edits:   talvo $(calls 1 "$talvo" edits.1 edits.2), cmp -l $(calls 1 cmp -l edits.1 edits.2)"
    echo "  identical:  talvo $(calls 1 "$talvo" same.1 same.2), cmp -l $(calls 1 cmp -l same.1 same.2)"
    echo "  8000 files: talvo *.b?n $(calls 8000 "$talvo" 'q/a/*.bin' 'q/b/*.b?n'), *.* $(calls 8000 "$talvo" 'q/a/*.bin' 'q/b/*.*')"
else
    echo "strace is not installed: no counts of system calls"
fi
