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
//
// Every step reads and writes flags only in the unreported part (from
// reported_to + 1 to the end of the new stretch), through one of two
// representations of a map with the same meaning, so that the steps are the
// same code over either:
// - FlatFlags, a pair within MAX_FILE_BYTES: one byte per position of the
//   whole file, index = position.
// - WindowFlags, a wider pair: a window over the unreported part, cut into
//   blocks of BLOCK positions from a base that is a multiple of BLOCK. A
//   block wholly inside a matched stretch is only noted as all matched and
//   its bytes are not written; the first write into such a block fills it
//   with 1s first. The inside of a stretch of megabytes then costs one note
//   per block where the flat map would write, scan and move every byte of
//   it, and the window's memory stays a few blocks beyond the longest
//   unreported part.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "options/options.h"
#include "report/report.h"

int32_t marked_to1 = 0, marked_to2 = 0, reported_to1 = 0, reported_to2 = 0;

namespace {

int match_windows = MATCH_WINDOWS_WIDE;

inline uint8_t byte1(int p) { return image1.bytes[static_cast<size_t>(p)]; }
inline uint8_t byte2(int p) { return image2.bytes[static_cast<size_t>(p)]; }

constexpr uint64_t ALL_MATCHED = 0x0101010101010101;

// The number of flags from `to` down to `after` + 1 that are 1, in bytes
// at flags[after + 1 .. to] (indices, not positions), 32 at a time first.
inline int ones_before(const uint8_t* flags, int to, int after) {
    int p = to;
    while (p - after >= 32) {
        const uint8_t* block = flags + p - 31;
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

// The first index from..to of the bytes whose value is `value`, or to + 1.
inline int find_byte(const uint8_t* flags, int from, int to, uint8_t value) {
    if (from > to) return to + 1;
    const void* found = std::memchr(flags + from, value, static_cast<size_t>(to - from + 1));
    return found ? static_cast<int>(static_cast<const uint8_t*>(found) - flags) : to + 1;
}

// A map of every position. Plain pointers: the flags are bytes, which may
// alias anything, so going through the vectors would reload their data at
// every step.
struct FlatFlags {
    uint8_t* data;
    uint8_t get(int p) const { return data[p]; }
    void set(int p, uint8_t value) const { data[p] = value; }
};

// The first position from..to whose flag has the value, or to + 1.
inline int find_flag(const FlatFlags& f, int from, int to, uint8_t value) {
    return find_byte(f.data, from, to, value);
}

// The number of matched positions that end at `to` and lie after `after`:
// to, to - 1, ... while their flags are 1.
inline int matched_before(const FlatFlags& f, int to, int after) {
    return ones_before(f.data, to, after);
}

// Marks positions after the last marked one up to start - 1 as unmatched
// and start..end as matched.
void mark_stretch(const FlatFlags& f, int marked_to, int start, int end) {
    if (start > marked_to + 1) {
        std::memset(f.data + marked_to + 1, 0, static_cast<size_t>(start - marked_to - 1));
    }
    if (end >= start) std::memset(f.data + start, 1, static_cast<size_t>(end - start + 1));
}

constexpr int BLOCK_BITS = 12;
constexpr int BLOCK = 1 << BLOCK_BITS;

// A window: the flag of position p is 1 where its block is noted all
// matched, else data[p - base].
struct WindowFlags {
    uint8_t* data;
    uint8_t* all_matched;  // one note per block
    int base;
    size_t block(int p) const { return static_cast<size_t>(p - base) >> BLOCK_BITS; }
    // The first position of block b.
    int block_start(size_t b) const { return base + static_cast<int>(b << BLOCK_BITS); }
    uint8_t get(int p) const { return all_matched[block(p)] ? 1 : data[p - base]; }
    void set(int p, uint8_t value) const {
        const size_t b = block(p);
        if (all_matched[b]) {
            std::memset(data + (b << BLOCK_BITS), 1, BLOCK);
            all_matched[b] = 0;
        }
        data[p - base] = value;
    }
};

int find_flag(const WindowFlags& f, int from, int to, uint8_t value) {
    for (int p = from; p <= to;) {
        const size_t b = f.block(p);
        const int last = std::min(to, f.block_start(b + 1) - 1);
        if (f.all_matched[b]) {
            if (value == 1) return p;
        } else {
            const int found = find_byte(f.data, p - f.base, last - f.base, value);
            if (found <= last - f.base) return found + f.base;
        }
        p = last + 1;
    }
    return to + 1;
}

int matched_before(const WindowFlags& f, int to, int after) {
    int p = to;
    while (p > after) {
        const int first = std::max(after + 1, f.block_start(f.block(p)));
        if (!f.all_matched[f.block(p)]) {
            const int ones = ones_before(f.data, p - f.base, first - 1 - f.base);
            if (ones < p - first + 1) return to - (p - ones);
        }
        p = first - 1;
    }
    return to - p;
}

// The blocks from start..end that lie wholly inside it are only noted; the
// positions before start are after the last marked one, so none of their
// blocks is noted.
void mark_stretch(const WindowFlags& f, int marked_to, int start, int end) {
    if (start > marked_to + 1) {
        std::memset(f.data + (marked_to + 1 - f.base), 0,
                    static_cast<size_t>(start - marked_to - 1));
    }
    for (int p = start; p <= end;) {
        const size_t b = f.block(p);
        const int block_end = f.block_start(b + 1) - 1;
        if (p == f.block_start(b) && block_end <= end) {
            f.all_matched[b] = 1;
            p = block_end + 1;
        } else {
            const int last = std::min(end, block_end);
            std::memset(f.data + (p - f.base), 1, static_cast<size_t>(last - p + 1));
            p = last + 1;
        }
    }
}

// The windows' notes and bases, per file.
struct Window {
    std::vector<uint8_t> all_matched;
    int base = 0;
};
Window window1, window2;

// Readies a window for a stretch that ends at `end`, keeping the positions
// from `keep_from` (the first unreported one) to marked_to. The usable
// part of the map is whole blocks. When it cannot reach `end`, the kept
// blocks move to its front if the blocks before them outnumber them (so a
// block moves at most as often as it is passed over: the moves cost no more
// than the marking; blocks noted all matched have no bytes to move), and
// otherwise the window grows.
WindowFlags ready_window(MatchMap& map, Window& w, int keep_from, int marked_to, int end,
                         int count) {
    size_t usable = map.size() & ~static_cast<size_t>(BLOCK - 1);
    if (w.all_matched.size() != usable / BLOCK) w.all_matched.resize(usable / BLOCK, 0);
    if (usable < static_cast<size_t>(end - w.base) + 1) {
        const int dropped = (keep_from - w.base) & ~(BLOCK - 1);
        const int kept = marked_to - (w.base + dropped) + 1;
        if (dropped > 0 && dropped >= kept) {
            const size_t from = static_cast<size_t>(dropped) / BLOCK;
            const size_t blocks = kept > 0 ? (static_cast<size_t>(kept) + BLOCK - 1) / BLOCK : 0;
            for (size_t b = 0; b < blocks; ++b) {
                w.all_matched[b] = w.all_matched[from + b];
                if (!w.all_matched[b]) {
                    std::memmove(map.data() + (b << BLOCK_BITS),
                                 map.data() + ((from + b) << BLOCK_BITS), BLOCK);
                }
            }
            std::fill(w.all_matched.begin() + static_cast<ptrdiff_t>(blocks), w.all_matched.end(),
                      0);
            w.base += dropped;
        }
        const size_t needed = static_cast<size_t>(end - w.base) + 1;
        if (usable < needed) {
            const auto whole_blocks = [](size_t n) {
                return (n + BLOCK - 1) & ~static_cast<size_t>(BLOCK - 1);
            };
            const size_t whole = whole_blocks(static_cast<size_t>(count - w.base) + 2);
            usable = std::max(whole_blocks(needed), std::min(2 * usable, whole));
            map.resize(usable);
            w.all_matched.resize(usable / BLOCK, 0);
        }
    }
    return WindowFlags{map.data(), w.all_matched.data(), w.base};
}

// Moves each matched position of k..end, in increasing order, to the first
// unmatched position after the (moved) matched position before it that holds
// the same byte value. The other file is not consulted: the n-th matched
// byte keeps its value, so the pairing is kept.
template <typename Flags>
void slide_matches(const Flags& f, const FileImage& image, int k, int end) {
    const uint8_t* v = image.bytes.data();
    int q = find_flag(f, k, end, 0);
    // A slide over a long stretch of one repeated byte in a large file
    // moves every position one by one and can take seconds: a break check
    // every SLIDE_CHECK positions keeps Ctrl-C heard. (No file within the
    // old limit reaches the first.)
    constexpr int SLIDE_CHECK = 1 << 16;
    int until_check = SLIDE_CHECK;
    for (int m = q; m < end; ++m) {
        if (f.get(m) == 1) {
            // Over the rest of this run of matched positions at once.
            m = find_flag(f, m, end - 1, 0) - 1;
            continue;
        }
        if (--until_check == 0) {
            dos_break_check();
            until_check = SLIDE_CHECK;
        }
        if (q < m) q = m;
        q = find_flag(f, q, end, 1);
        if (q > end) return;
        if (v[m] == v[q]) {
            f.set(m, 1);
            f.set(q, 0);
        }
    }
}

// One step of the walk over both maps: skips the unmatched positions of each
// file (up to its limit), which lands on paired positions, then advances both
// while both are matched. The run found starts at (s1, s2) and stops before
// (i1, i2).
template <typename Flags>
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
template <typename Flags>
bool merge_short_runs(const Flags& f1, const Flags& f2, int k1, int k2, int end1, int end2,
                      int context) {
    bool merged = false;
    int i1 = k1, i2 = k2;
    while (i1 <= end1 && i2 <= end2) {
        int s1, s2;
        walk_run(f1, f2, i1, i2, end1, end2, s1, s2);
        if (i1 <= end1 && i2 <= end2 && s1 > 1 && s2 > 1 && context != 0 &&
            i1 - s1 <= context) {
            for (int p = s1; p < i1; ++p) f1.set(p, 0);
            for (int p = s2; p < i2; ++p) f2.set(p, 0);
            merged = true;
        }
    }
    return merged;
}

// Pairs equal unmatched bytes directly before and after every run again.
template <typename Flags>
void reextend_runs(const Flags& f1, const Flags& f2, int k1, int k2, int end1, int end2) {
    int i1 = k1, i2 = k2;
    while (i1 <= end1 && i2 <= end2) {
        while (i1 <= end1 && f1.get(i1) == 0) ++i1;
        while (i2 <= end2 && f2.get(i2) == 0) ++i2;

        int p1 = i1 - 1, p2 = i2 - 1;
        while (p1 >= k1 && p2 >= k2 && f1.get(p1) == 0 && f2.get(p2) == 0 &&
               byte1(p1) == byte2(p2)) {
            f1.set(p1, 1);
            f2.set(p2, 1);
            --p1;
            --p2;
        }

        while (i1 <= end1 && i2 <= end2 && f1.get(i1) == 1 && f2.get(i2) == 1) {
            ++i1;
            ++i2;
        }

        while (i1 <= end1 && i2 <= end2 && f1.get(i1) == 0 && f2.get(i2) == 0 &&
               byte1(i1) == byte2(i2)) {
            f1.set(i1, 1);
            f2.set(i2, 1);
            ++i1;
            ++i2;
        }
    }
}

// The steps after the marking, over either representation.
template <typename Flags>
void refine_marked(const Flags& f1, const Flags& f2, int end1, int end2) {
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
        while (p1 > reported_to1 && f1.get(p1) == 0) --p1;
        while (p2 > reported_to2 && f2.get(p2) == 0) --p2;
        // Back over the run that ends there in both files (a run of a wide
        // pair can be megabytes long).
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

}  // namespace

void refine_and_report(int start1, int start2, int length) {
    // A zero-length stretch matters only at the end of both files.
    if (length <= 0 && (start1 < count1 || start2 < count2)) return;

    const int end1 = start1 + length - 1;
    const int end2 = start2 + length - 1;
    const bool windows = match_windows == MATCH_WINDOWS_ALWAYS ||
                         (match_windows == MATCH_WINDOWS_WIDE && wide_pair());
    if (!windows) {
        // (Wide pairs come with no maps: they are windows unless a test
        // asks for maps of every position.)
        if (match_map1.size() < static_cast<size_t>(count1) + 2) {
            match_map1.resize(static_cast<size_t>(count1) + 2);
        }
        if (match_map2.size() < static_cast<size_t>(count2) + 2) {
            match_map2.resize(static_cast<size_t>(count2) + 2);
        }
        const FlatFlags f1{match_map1.data()}, f2{match_map2.data()};
        mark_stretch(f1, marked_to1, start1, end1);
        mark_stretch(f2, marked_to2, start2, end2);
        marked_to1 = end1;
        marked_to2 = end2;
        refine_marked(f1, f2, end1, end2);
        return;
    }
    // Nothing marked yet: a new pair, whose windows start at position 0
    // with nothing noted.
    if (marked_to1 == 0 && marked_to2 == 0) {
        window1 = Window();
        window2 = Window();
    }
    const WindowFlags f1 =
        ready_window(match_map1, window1, reported_to1 + 1, marked_to1, end1, count1);
    const WindowFlags f2 =
        ready_window(match_map2, window2, reported_to2 + 1, marked_to2, end2, count2);
    mark_stretch(f1, marked_to1, start1, end1);
    mark_stretch(f2, marked_to2, start2, end2);
    marked_to1 = end1;
    marked_to2 = end2;
    refine_marked(f1, f2, end1, end2);
}

void set_match_windows(int mode) { match_windows = mode; }
