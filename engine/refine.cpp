// The refinement of the search's result: each matched stretch, in position
// order, is recorded in the two match maps; the part not yet reported is
// then improved (matches slide to the earliest equal byte, and with option c
// short matched runs between changes are folded into the change and the
// neighbouring runs re-extended over equal bytes); every finished run goes
// to report_run, the last run and what follows it held back until the next
// stretch can no longer change them.
//
// Throughout the unreported part, the n-th matched position of file 1 is
// paired with the n-th matched position of file 2, and paired positions
// hold equal bytes.
#include <cstdint>
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "options/options.h"
#include "report/report.h"

int32_t marked_to1 = 0, marked_to2 = 0, reported_to1 = 0, reported_to2 = 0;

namespace {

int match_windows = MATCH_WINDOWS_WIDE;

// The position that index 0 of each match map stands for: 0 while the maps
// hold every position, the first position kept once a map is a window.
int32_t map_base1 = 0, map_base2 = 0;

// A match map as the refinement reads it: the flag of position p is
// data[p - base]. Plain pointers: the flags are bytes, which may alias
// anything, so going through the vectors would reload their data at every
// step.
struct Flags {
    uint8_t* data;
    int base;
    uint8_t& operator[](int p) const { return data[p - base]; }
    uint8_t* at(int p) const { return data + (p - base); }
};

inline uint8_t byte1(int p) { return image1.bytes[static_cast<size_t>(p)]; }
inline uint8_t byte2(int p) { return image2.bytes[static_cast<size_t>(p)]; }

// The first position from..to whose flag has the value, or to + 1.
inline int find_flag(const Flags& flags, int from, int to, uint8_t value) {
    if (from > to) return to + 1;
    const void* found = std::memchr(flags.at(from), value, static_cast<size_t>(to - from + 1));
    return found ? static_cast<int>(static_cast<const uint8_t*>(found) - flags.data) + flags.base
                 : to + 1;
}

// The number of matched positions that end at `to` and lie after `after`:
// to, to - 1, ... while their flags are 1. A run of a wide pair can be
// megabytes long, so it is measured 32 flags at a time.
inline int matched_before(const Flags& flags, int to, int after) {
    int p = to;
    constexpr uint64_t ALL_MATCHED = 0x0101010101010101;
    while (p - after >= 32) {
        const uint8_t* block = flags.at(p - 31);
        uint64_t a, b, c, d;
        std::memcpy(&a, block, 8);
        std::memcpy(&b, block + 8, 8);
        std::memcpy(&c, block + 16, 8);
        std::memcpy(&d, block + 24, 8);
        if (((a ^ ALL_MATCHED) | (b ^ ALL_MATCHED) | (c ^ ALL_MATCHED) | (d ^ ALL_MATCHED)) != 0) {
            break;
        }
        p -= 32;
    }
    while (p > after && flags[p] == 1) --p;
    return to - p;
}

// Readies a map for a stretch that ends at `end`. Every step of the
// refinement reads and writes only the unreported part, from `keep_from`
// (the first unreported position) on, so a map that is a window holds just
// that part. When the window cannot reach `end`, the kept positions move to
// its front if those before them outnumber them (so each position moves at
// most as often as it is passed over: the moves cost no more than the
// marking), and otherwise the window grows. The inside of a long matched
// stretch is then written into the same few pages again and again instead
// of into a map of the whole file, and positions already reported need no
// memory at all.
Flags ready_map(MatchMap& map, int32_t& base, int keep_from, int marked_to, int end, int count,
                bool window) {
    if (window && map.size() < static_cast<size_t>(end - base) + 1) {
        const int dropped = keep_from - base;
        const int kept = marked_to - keep_from + 1;
        if (dropped > 0 && dropped >= kept) {
            if (kept > 0) std::memmove(map.data(), map.data() + dropped, static_cast<size_t>(kept));
            base = keep_from;
        }
        const size_t needed = static_cast<size_t>(end - base) + 1;
        if (map.size() < needed) {
            const size_t whole = static_cast<size_t>(count - base) + 2;
            map.resize(std::max(needed, std::min(2 * map.size(), whole)));
        }
    }
    return Flags{map.data(), base};
}

// Marks positions after the last marked one up to start - 1 as unmatched
// and start..end as matched.
void mark_stretch(const Flags& flags, int marked_to, int start, int end) {
    if (start > marked_to + 1) {
        std::memset(flags.at(marked_to + 1), 0, static_cast<size_t>(start - marked_to - 1));
    }
    if (end >= start) std::memset(flags.at(start), 1, static_cast<size_t>(end - start + 1));
}

// Moves each matched position of k..end, in increasing order, to the first
// unmatched position after the (moved) matched position before it that holds
// the same byte value. The other file is not consulted: the n-th matched
// byte keeps its value, so the pairing is kept.
void slide_matches(const Flags& f, const FileImage& image, int k, int end) {
    const uint8_t* v = image.bytes.data();
    int q = find_flag(f, k, end, 0);
    for (int m = q; m < end; ++m) {
        if (f[m] == 1) {
            // Over the rest of this run of matched positions at once.
            m = find_flag(f, m, end - 1, 0) - 1;
            continue;
        }
        if (q < m) q = m;
        q = find_flag(f, q, end, 1);
        if (q > end) return;
        if (v[m] == v[q]) {
            f[m] = 1;
            f[q] = 0;
        }
    }
}

// One step of the walk over both maps: skips the unmatched positions of each
// file (up to its limit), which lands on paired positions, then advances both
// while both are matched. The run found starts at (s1, s2) and stops before
// (i1, i2).
void walk_run(const Flags& f1, const Flags& f2, int& i1, int& i2, int limit1, int limit2, int& s1,
              int& s2) {
    int a = find_flag(f1, i1, limit1, 1);
    int b = find_flag(f2, i2, limit2, 1);
    s1 = a;
    s2 = b;
    // The run goes on while both are matched: up to the first unmatched
    // position (or the limit) of either file.
    int run = std::min(find_flag(f1, a, limit1, 0) - a, find_flag(f2, b, limit2, 0) - b);
    if (run < 0) run = 0;
    i1 = a + run;
    i2 = b + run;
}

// Unmatches every run of context or fewer pairs that lies between changes
// and does not start at the first byte of either file. True when any run
// was dissolved.
bool merge_short_runs(const Flags& f1, const Flags& f2, int k1, int k2, int end1, int end2,
                      int context) {
    bool merged = false;
    int i1 = k1, i2 = k2;
    while (i1 <= end1 && i2 <= end2) {
        int s1, s2;
        walk_run(f1, f2, i1, i2, end1, end2, s1, s2);
        if (i1 <= end1 && i2 <= end2 && s1 > 1 && s2 > 1 && context != 0 &&
            i1 - s1 <= context) {
            for (int p = s1; p < i1; ++p) f1[p] = 0;
            for (int p = s2; p < i2; ++p) f2[p] = 0;
            merged = true;
        }
    }
    return merged;
}

// Pairs equal unmatched bytes directly before and after every run again.
void reextend_runs(const Flags& f1, const Flags& f2, int k1, int k2, int end1, int end2) {
    int i1 = k1, i2 = k2;
    while (i1 <= end1 && i2 <= end2) {
        while (i1 <= end1 && f1[i1] == 0) ++i1;
        while (i2 <= end2 && f2[i2] == 0) ++i2;

        int p1 = i1 - 1, p2 = i2 - 1;
        while (p1 >= k1 && p2 >= k2 && f1[p1] == 0 && f2[p2] == 0 &&
               byte1(p1) == byte2(p2)) {
            f1[p1] = 1;
            f2[p2] = 1;
            --p1;
            --p2;
        }

        while (i1 <= end1 && i2 <= end2 && f1[i1] == 1 && f2[i2] == 1) {
            ++i1;
            ++i2;
        }

        while (i1 <= end1 && i2 <= end2 && f1[i1] == 0 && f2[i2] == 0 &&
               byte1(i1) == byte2(i2)) {
            f1[i1] = 1;
            f2[i2] = 1;
            ++i1;
            ++i2;
        }
    }
}

}  // namespace

void refine_and_report(int start1, int start2, int length) {
    // A zero-length stretch matters only at the end of both files.
    if (length <= 0 && (start1 < count1 || start2 < count2)) return;

    const int end1 = start1 + length - 1;
    const int end2 = start2 + length - 1;

    // Nothing marked yet: a new pair, whose maps start at position 0.
    if (marked_to1 == 0 && marked_to2 == 0) map_base1 = map_base2 = 0;
    const bool window = match_windows == MATCH_WINDOWS_ALWAYS ||
                        (match_windows == MATCH_WINDOWS_WIDE && wide_pair());
    const Flags f1 =
        ready_map(match_map1, map_base1, reported_to1 + 1, marked_to1, end1, count1, window);
    const Flags f2 =
        ready_map(match_map2, map_base2, reported_to2 + 1, marked_to2, end2, count2, window);

    mark_stretch(f1, marked_to1, start1, end1);
    mark_stretch(f2, marked_to2, start2, end2);
    marked_to1 = end1;
    marked_to2 = end2;

    const int k1 = reported_to1 + 1;
    const int k2 = reported_to2 + 1;

    slide_matches(f1, image1, k1, end1);
    slide_matches(f2, image2, k2, end2);

    // Without context nothing is ever dissolved, so the walk is not made.
    const int context = option_value(OPTION_C);
    if (context != 0 && merge_short_runs(f1, f2, k1, k2, end1, end2, context)) {
        reextend_runs(f1, f2, k1, k2, end1, end2);
    }

    // Everything is reported at the end of both files; otherwise the trailing
    // unmatched positions and the last run before them are held back.
    int lim1, lim2;
    if (end1 >= count1 && end2 >= count2) {
        lim1 = count1;
        lim2 = count2;
    } else {
        int p1 = end1, p2 = end2;
        while (p1 > reported_to1 && f1[p1] == 0) --p1;
        while (p2 > reported_to2 && f2[p2] == 0) --p2;
        // Back over the run that ends there in both files (a run of a wide
        // pair can be megabytes long, so it is measured a word at a time).
        const int run = std::min(matched_before(f1, p1, reported_to1),
                                 matched_before(f2, p2, reported_to2));
        p1 -= run;
        p2 -= run;
        lim1 = p1;
        lim2 = p2;
    }

    int i1 = k1, i2 = k2;
    while (i1 <= lim1 || i2 <= lim2) {
        int s1, s2;
        const int before1 = i1, before2 = i2;
        walk_run(f1, f2, i1, i2, lim1, lim2, s1, s2);
        report_run(s1, s2, i1 - s1);
        // Both walks always advance while the pairing holds; stop rather
        // than repeat the same call should it ever not.
        if (i1 == before1 && i2 == before2) break;
    }

    reported_to1 = lim1;
    reported_to2 = lim2;
}

void set_match_windows(int mode) { match_windows = mode; }
