// The middle snake of a box from distance rows.
//
// In a box of sides n and m (local positions i = x - a, j = y - b, diagonal
// k = j - i, delta = m - n) let F(i, j) be the number of insertions and
// deletions on a shortest path from the start corner to (i, j), G(i, j)
// the same from (i, j) to the end corner, and D* = F(n, m). Along a
// diagonal F never decreases (it stays on a matching pair and grows by 2
// otherwise) and G never increases, and F has the parity of k. So:
//
// - The greedy forward search's entry on diagonal k at level T is the
//   largest i on k with F <= T, clipped to the box (an entry past the end
//   of its diagonal, or below its start for the reverse search, compares
//   with the other direction's entries as the end or the start would);
//   the reverse entry is the smallest i with G <= T.
// - A forward entry of level T1 reaches a reverse entry of level T2 on the
//   same diagonal only where a point has F <= T1 and G <= T2, so
//   D* <= T1 + T2: nothing meets below level L = ceil(D* / 2), and at
//   level L only pairs with T1 + T2 >= D* can. With the search's order
//   (forward step on k, then the reverse step on k + delta, k = -L, -L +
//   2, ..., L), the stop test of the forward step on k compares with the
//   reverse entry of level L - 1 (delta odd), of level L where the reverse
//   step on k came first (delta even and above 0) or of level L - 2
//   (never a meeting); that of the reverse step on k + delta with the
//   forward entry of level L - 1 (delta odd), of level L where the forward
//   step on k + delta came first (delta even and at most 0) or of level
//   L - 2 (never). The
//   first test in that order that finds the forward entry at or past the
//   reverse one is where the greedy search meets, always at level L.
//   (Entries that grew past 16 bits near the end of a largest file belong
//   to diagonals whose end was reached below level L - 1, so they are
//   never the ones that meet at level L.)
// - The snake is then the run of matching pairs on that diagonal that ends
//   at the forward entry (a forward meeting) or begins at the reverse one.
//
// F comes row by row (j = 0..m, bits over i) from the bit-vector
// longest-common-subsequence recurrence: bit i - 1 of row j is 0 where the
// common subsequence of the first i and j bytes grows at i, so F(i, j) = i
// + j - 2 * (zero bits below i). G is F of the reversed box. A forward
// sweep over the first half of the rows and a reverse one over the other
// half give D* (the common subsequence is the best split of the first
// file between the two halves); one sweep in each direction then collects
// the entries of levels L and L - 1 (one array per direction: the two
// levels lie on diagonals of different parity), from the points where the
// distance equals the level and from the ends of the diagonals. Nothing
// but the current row is kept.
//
// The cut: the collecting sweeps need F only where F <= L. A shortest path
// never lowers F, so a cell with F <= L depends only on cells with F <= L;
// and if r is the last cell of row j with F <= L, row j + 1 has none past
// r + 1. So row j + 1 is computed only up to the word after the last word
// of row j that can hold F <= L (F at its start minus its zero bits, a
// lower bound, at most L), and not at all once no word can. The recurrence
// is monotone: where the bits of a word left out of row j are taken as all
// ones (F rising by one a cell from the word's start, an upper bound), the
// cells computed from them are upper bounds on F and equal to it wherever
// F <= L; so a word that comes back into range starts from all ones, and
// the words past the range in a row are stale (read by nobody: the ends
// of the diagonals on the last row come from the words computed there).
// On unrelated bytes F grows about evenly with i + j, and the cells within
// L fill about half the box.
#include "engine/rows_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_search.h"
#include "engine/pool.h"
#include "platform/platform.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

RowsSearchCounts rows_search_counts;

namespace {

int mode = ROWS_CHOSEN;

// What a row word costs against a greedy step, in sixteenths, for each
// code of the sweeps (ROWS_CODE_...): measured on the benchmark's
// unrelated pair (one thread). Where the words go four or eight at a
// time, a row of a sweep also costs about as much as 30 greedy steps of
// its own (the last words one by one, the points of the last word, the
// carry and the zero count handed on), which on narrow boxes outweighs
// its words.
constexpr int64_t WORD_COST_SIXTEENTHS[] = {21, 21, 10, 6};
constexpr int64_t ROW_COST_SIXTEENTHS[] = {0, 0, 480, 480};

// One direction of a box: the bytes along the bits (padded to whole words
// for the match words) and along the rows, the match masks of every byte
// value where the box is narrow enough, the current row, the entries.
struct Sweep {
    std::vector<uint8_t> across, down;  // n bytes along the bits, m down the rows
    int n = 0, m = 0, words = 0;
    std::vector<uint64_t> masks;  // 256 * words, or none
    std::vector<uint64_t> row;    // words
    // Entries of the two levels, diagonal k at k + n; written where reached.
    std::vector<int32_t> entries;
    // The words of the row computed in the last row swept (the others
    // hold only F above the level, and stale bits).
    int last_words = 0;
};

// The sweeps are compiled four times on x86: for CPUs with AVX-512 (eight
// row words at a time, the match words from one 64-byte compare), for
// those with AVX2 (the match words from two 32-byte compares), for those
// with a population count instruction (which the sweeps use once per row
// word; the match words from SSE2), and for the others (portable code).
#define TALVO_ROWS_INLINE __attribute__((always_inline)) inline
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALVO_ROWS_X86 1
#endif

// A row word's match word is read from a table of masks of every byte
// value where the table is at most 1 MiB (a first side of up to 32 KiB,
// where looking it up is quicker than making it), else made from the
// bytes as the word is computed, so that what a sweep holds grows by a few
// bytes per byte of the box only.
constexpr int MASK_WORDS = 512;
int mask_words = MASK_WORDS;

// Fills the sweep with the box's bytes (reversed for the reverse search).
void load_sweep(Sweep& s, int a, int b, int c, int d, bool reversed) {
    s.n = c - a;
    s.m = d - b;
    s.words = (s.n + 63) / 64;
    s.across.assign(64 * static_cast<size_t>(s.words), 0);
    s.down.resize(static_cast<size_t>(s.m));
    for (int i = 0; i < s.n; ++i) {
        s.across[static_cast<size_t>(i)] =
            image1.bytes[static_cast<size_t>(reversed ? c - i : a + 1 + i)];
    }
    for (int j = 0; j < s.m; ++j) {
        s.down[static_cast<size_t>(j)] =
            image2.bytes[static_cast<size_t>(reversed ? d - j : b + 1 + j)];
    }
    const size_t words = static_cast<size_t>(s.words);
    if (s.words <= mask_words) {
        s.masks.assign(256 * words, 0);
        for (int i = 0; i < s.n; ++i) {
            s.masks[s.across[static_cast<size_t>(i)] * words + static_cast<size_t>(i / 64)] |=
                uint64_t{1} << (i % 64);
        }
    } else {
        std::vector<uint64_t>().swap(s.masks);
    }
    s.row.assign(words, ~uint64_t{0});
}

// The match word of the 64 bytes at p for byte c, eight bytes at a time:
// a byte of x ^ (c in every byte) is zero where it matches.
inline uint64_t match_word_in_words(const uint8_t* p, uint8_t c) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t every = 0x0101010101010101ULL * c;
    uint64_t word = 0;
    for (int q = 0; q < 8; ++q) {
        uint64_t x;
        std::memcpy(&x, p + 8 * q, 8);
        x ^= every;
        // The top bit of each byte that is zero, moved to the bottom bit.
        const uint64_t zero = (~(((x & LOW7) + LOW7) | x) >> 7) & 0x0101010101010101ULL;
        // Gathers bit 8 * r to bit 56 + r (no two products overlap).
        word |= ((zero * 0x0102040810204080ULL) >> 56) << (8 * q);
    }
    return word;
}

// x + y + *carry, the carry out in *carry.
inline uint64_t add_with_carry(uint64_t x, uint64_t y, uint64_t* carry) {
    const uint64_t sum = x + y;
    const uint64_t total = sum + *carry;
    *carry = (sum < x) | (total < sum);
    return total;
}

// The level whose entry diagonal k holds: level on diagonals of its
// parity, level - 1 on the others.
inline int level_of(int k, int level) { return ((k - level) & 1) == 0 ? level : level - 1; }

// Where a walk over the eight bits of a byte (up one on a 1, down one on a
// 0) stands at t - 8 after bit p: bit p of walk_hits[byte][t].
struct WalkHits {
    uint8_t hits[256][17];
    constexpr WalkHits() : hits{} {
        for (int byte = 0; byte < 256; ++byte) {
            int f = 0;
            for (int p = 0; p < 8; ++p) {
                f += ((byte >> p) & 1) ? 1 : -1;
                hits[byte][f + 8] = static_cast<uint8_t>(hits[byte][f + 8] | (1 << p));
            }
        }
    }
};
constexpr WalkHits walk_hits;

inline uint8_t hits_at(uint8_t byte, int t) {
    return t >= -8 && t <= 8 ? walk_hits.hits[byte][t + 8] : 0;
}

// Records entry i on diagonal k. A diagonal keeps the largest entry, which
// is the last one a single sweep would write (rows grow along a
// diagonal); where several stripes write to the entries (shared), a larger
// one may come first.
inline void store_entry(int32_t* entries, int k, int i, bool shared) {
    if (!shared) {
        entries[k] = i;
        return;
    }
    std::atomic_ref<int32_t> entry(entries[k]);
    int32_t seen = entry.load(std::memory_order_relaxed);
    while (seen < i && !entry.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
}

// Records the points of one word of row j (its cells first + 1 to first +
// bits, F = f at its start) where F is level or level - 1.
inline void collect_word(int32_t* entries, uint64_t v, int bits, int first, int j, int f,
                         int level, bool shared) {
    for (int q = 0; 8 * q < bits; ++q) {
        const uint8_t byte = static_cast<uint8_t>(v >> (8 * q));
        unsigned hits = hits_at(byte, level - f) | hits_at(byte, level - 1 - f);
        if (bits - 8 * q < 8) hits &= (1u << (bits - 8 * q)) - 1;
        while (hits != 0) {
            const int i = first + 8 * q + std::countr_zero(hits) + 1;
            store_entry(entries, j - i, i, shared);
            hits &= hits - 1;
        }
        f += 2 * std::popcount(byte) - 8;
    }
}

// A sweep over the rows split into stripes of words, one thread each, in a
// wavefront: row j of a stripe needs the carry out of row j of the stripe
// below it (and, to know F, the zero bits below the stripe), which that
// stripe hands over a block of rows at a time through a ring of blocks.
// A stripe starts a block once the stripe below has done its rows and the
// one above has taken the rows that the block's slot of the ring held
// before (RING_BLOCKS blocks earlier), so what the stripes hold does not
// grow with the box. All stripes of a sweep run at once (one thread each):
// the stripes at both ends of a ring wait for each other.
//
// With the cut each stripe keeps its own range. Its words are computed
// only in rows where the stripe below computed its last word (the ring
// byte says so, and whether that word could hold F <= L: then this
// stripe's first word is in range in the next row), so the computed words
// of a row run on from the first. A stripe must compute all its words as
// long as a stripe above may hold F <= L, which it cannot see in time (the
// stripes above run behind it): each stripe posts the latest row where
// neither it nor those above could (quiet), and the stripe below keeps all
// its words in range until it sees a quiet row after the last row where
// its own last word could, since the stripes above then stay out of range.
constexpr int MAX_STRIPES = POOL_MAX_THREADS;
constexpr int BLOCK_ROWS = 128;
int block_rows = BLOCK_ROWS;
constexpr int RING_BLOCKS = 64;
// The fewest words a stripe takes, and the fewest rows worth splitting.
constexpr int STRIPE_WORDS = 32;
int stripe_words = STRIPE_WORDS;
constexpr int STRIPE_ROWS = 512;
int stripe_rows = STRIPE_ROWS;
// The most row words of sweeps that are not worth handing to the workers
// (some tens of microseconds of them).
constexpr int64_t INLINE_WORDS = int64_t{1} << 16;

struct alignas(64) StripeProgress {
    std::atomic<int> rows{0};  // rows 1..rows are done
    // A row (the latest known) where no word of this stripe or those above
    // could hold F <= level (collecting; -1: none yet).
    std::atomic<int> quiet{-1};
    long words = 0;  // row words computed, once the stripe is done
    int end = 0;     // the end of the words computed in the last row
};

// What a ring byte holds besides the carry: the stripe's last word was
// computed (so the carry and the zero bits are those of the whole row
// below), and that word could hold F <= level.
constexpr uint8_t RING_CARRY = 1, RING_WHOLE = 2, RING_EDGE = 4;

struct Wave {
    Sweep* s = nullptr;
    int rows = 0;  // rows 1..rows are computed
    int level = 0;
    bool collect = false;
    int stripes = 1;
    int bound[MAX_STRIPES + 1] = {};  // stripe t has words bound[t]..bound[t + 1] - 1
    // What stripe t hands to stripe t + 1: the carry out of each row and
    // the zero bits below stripe t + 1, a slot of block_rows rows per block.
    std::vector<uint8_t> carry_ring[MAX_STRIPES];
    std::vector<int32_t> zeros_ring[MAX_STRIPES];
    StripeProgress done[MAX_STRIPES];
    // The greedy search's steps that this sweep hands to count, a block of
    // rows at a time, from stripe 0 where the search's own thread runs it.
    void (*count)(int64_t) = nullptr;
    int64_t steps = 0, counted = 0;
};

// Up to four sweeps run at once (the forward and the reverse one of each
// box), on the stripes numbered on from one sweep to the next.
Wave waves[2 * ROWS_MOST_BOXES];

// The last word of w0..w1 - 1 that can hold F <= level in row 0, where
// F(i, 0) = i (w0 - 2: none).
inline int row0_reach(int w0, int w1, int level) {
    if (level < 1) return w0 - 2;
    const int w = std::min(w1 - 1, (level - 1) / 64);
    return w >= w0 ? w : w0 - 2;
}

// Waits until rows 1..rows of a stripe are done.
inline void wait_for_rows(const std::atomic<int>& done, int rows) {
    auto ready = [&] { return done.load(std::memory_order_acquire) >= rows; };
    if (pool_spin_until(ready)) return;
    for (int seen; (seen = done.load(std::memory_order_acquire)) < rows;) done.wait(seen);
}

// The break check of a long sweep, from the search's own thread after each
// block: a recorded Ctrl-C ends the run there (the greedy search's break
// checks come with the steps handed to count, which the first sweep has
// none of), and the status line of a wide pair shows and stays up.
void poll_break() {
    if (host_break_recorded()) dos_break_check();
    show_search_progress();
    console_flush();
}

#if defined(TALVO_ROWS_X86)
#define ROWS_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vpopcntdq,avx2,popcnt")))
#define ROWS_NAME(name) name##_avx512
#define ROWS_MATCH 3
#include "engine/rows_search_stripe.h"
#undef ROWS_TARGET
#undef ROWS_NAME
#undef ROWS_MATCH
#define ROWS_TARGET __attribute__((target("avx2,popcnt")))
#define ROWS_NAME(name) name##_avx2
#define ROWS_MATCH 2
#include "engine/rows_search_stripe.h"
#undef ROWS_TARGET
#undef ROWS_NAME
#undef ROWS_MATCH
#define ROWS_TARGET __attribute__((target("popcnt")))
#define ROWS_NAME(name) name##_popcnt
#define ROWS_MATCH 1
#include "engine/rows_search_stripe.h"
#undef ROWS_TARGET
#undef ROWS_NAME
#undef ROWS_MATCH
#endif
#define ROWS_TARGET
#define ROWS_NAME(name) name##_portable
#define ROWS_MATCH 0
#include "engine/rows_search_stripe.h"
#undef ROWS_TARGET
#undef ROWS_NAME
#undef ROWS_MATCH

// The code the sweeps use (ROWS_CODE_...); the test hook may choose a
// lower one.
int best_stripe_code() {
#if defined(TALVO_ROWS_X86)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vpopcntdq")) {
        return ROWS_CODE_AVX512;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return ROWS_CODE_AVX2;
    if (__builtin_cpu_supports("popcnt")) return ROWS_CODE_POPCNT;
#endif
    return ROWS_CODE_PORTABLE;
}
const int cpu_stripe_code = best_stripe_code();
int stripe_code = cpu_stripe_code;

int stripe_job(void*, int chunk, int thread) {
    int w = 0;
    while (chunk >= waves[w].stripes) chunk -= waves[w++].stripes;
    Wave& wv = waves[w];
    switch (stripe_code) {
#if defined(TALVO_ROWS_X86)
        case ROWS_CODE_AVX512: stripe_avx512(wv, chunk, thread); break;
        case ROWS_CODE_AVX2: stripe_avx2(wv, chunk, thread); break;
        case ROWS_CODE_POPCNT: stripe_popcnt(wv, chunk, thread); break;
#endif
        default: stripe_portable(wv, chunk, thread); break;
    }
    return 0;
}

// One sweep of a run: rows 1..rows of s, at level (when collecting).
struct SweepRun {
    Sweep* s;
    int rows, level;
    // Collecting: a row swept before and the largest i in it with F <=
    // level (the guess the stripes are balanced by; half_row 0: none).
    int half_row = 0, half_reach = 0;
};

// Stripe bounds for a collecting sweep of run r: the words of a row that
// can hold F <= level are guessed to end on a straight line from row 0
// (F(i, 0) = i, so at i = level) through (half_row, half_reach), and each
// stripe gets about as many of the row words under it. A wrong guess
// costs time only.
void balance_stripes(Wave& wv, const SweepRun& r) {
    const int words = wv.s->words, stripes = wv.stripes;
    if (!wv.collect || stripes < 2 || r.half_row <= 0) return;
    // Rows whose range is expected to end at e words, then the rows that
    // each word is expected in.
    std::vector<int64_t> ends(static_cast<size_t>(words) + 1, 0), work(static_cast<size_t>(words), 0);
    const double start = std::min(r.level, wv.s->n);
    const double slope = (r.half_reach - start) / r.half_row;
    for (int j = 1; j <= wv.rows; ++j) {
        const double reach = start + slope * j;
        if (reach >= 0) ++ends[static_cast<size_t>(std::min<int64_t>(words, static_cast<int64_t>(reach) / 64 + 2))];
    }
    int64_t total = 0;
    int64_t above = 0;
    for (int e = words; e >= 1; --e) {
        above += ends[static_cast<size_t>(e)];
        work[static_cast<size_t>(e - 1)] = above;
        total += above;
    }
    if (total == 0) return;
    int64_t done = 0;
    for (int w = 0, t = 1; w < words && t < stripes; ++w) {
        done += work[static_cast<size_t>(w)];
        while (t < stripes && done * stripes >= total * t) wv.bound[t++] = w + 1;
    }
    // At least a word each.
    for (int t = 1; t < stripes; ++t) wv.bound[t] = std::max(wv.bound[t], wv.bound[t - 1] + 1);
    for (int t = stripes - 1; t >= 1; --t) wv.bound[t] = std::min(wv.bound[t], wv.bound[t + 1] - 1);
}

// Makes wave the sweep of run r from row 0 (all ones), on the given
// number of stripes.
void set_wave(Wave& wv, const SweepRun& r, int stripes, bool collect) {
    Sweep& s = *r.s;
    const int level = r.level;
    wv.s = &s;
    wv.rows = r.rows;
    wv.level = level;
    wv.collect = collect;
    wv.stripes = stripes;
    wv.count = nullptr;
    wv.steps = wv.counted = 0;
    for (int t = 0; t <= stripes; ++t) {
        wv.bound[t] = static_cast<int>(static_cast<int64_t>(s.words) * t / stripes);
    }
    balance_stripes(wv, r);
    const size_t ring = static_cast<size_t>(RING_BLOCKS) * static_cast<size_t>(block_rows);
    for (int t = 0; t < stripes; ++t) {
        wv.done[t].rows.store(0, std::memory_order_relaxed);
        // Row 0: this stripe and those above hold F <= level only from
        // word (level - 1) / 64 on.
        wv.done[t].quiet.store(64 * wv.bound[t] + 1 > level ? 0 : -1, std::memory_order_relaxed);
        wv.done[t].words = 0;
        wv.done[t].end = wv.bound[t + 1];
        if (t + 1 < stripes) {
            wv.carry_ring[t].resize(ring);
            if (collect) wv.zeros_ring[t].resize(ring);
        }
    }
    s.row.assign(static_cast<size_t>(s.words), ~uint64_t{0});
}

// The stripes a sweep of rows rows over words words takes with this many
// threads.
int64_t stripes_for(int64_t words, int64_t rows, int threads) {
    if (rows < stripe_rows) return 1;
    return std::clamp<int64_t>(words / stripe_words, 1, std::min(threads, MAX_STRIPES));
}

// Runs the sweeps at once, each split into stripes where it is large
// enough, the threads shared between them; the largest first, whose
// stripe 0 the search's own thread takes (it makes the break checks), and
// which hands steps to count.
void run_sweeps(SweepRun* runs, int count_of_runs, bool collect, void (*count)(int64_t),
                int64_t steps) {
    std::stable_sort(runs, runs + count_of_runs, [](const SweepRun& x, const SweepRun& y) {
        return int64_t{x.rows} * x.s->words > int64_t{y.rows} * y.s->words;
    });
    const int team = pool_threads_ready(fast_search_threads());
    const int share = std::max(team / count_of_runs, 1);
    int chunks = 0;
    int64_t words = 0;
    for (int w = 0; w < count_of_runs; ++w) {
        const SweepRun& r = runs[w];
        const int stripes = static_cast<int>(stripes_for(r.s->words, r.rows, share));
        set_wave(waves[w], r, stripes, collect);
        chunks += waves[w].stripes;
        words += int64_t{r.rows} * r.s->words;
    }
    waves[0].count = count;
    waves[0].steps = steps;
    if (chunks == count_of_runs && words <= INLINE_WORDS) {
        // Sweeps of a stripe each, and few words in all, run one after the
        // other on the search's own thread: handing them to the workers
        // would cost about as long as they take, and more where the
        // workers rest between jobs.
        for (int c = 0; c < chunks; ++c) stripe_job(nullptr, c, 0);
    } else {
        pool_run(stripe_job, nullptr, chunks, std::min(chunks, team));
    }
    // Steps not handed on during the sweep. (Stripe 0 runs on the search's
    // own thread and hands on all of them by its last block; this only
    // guards that.)
    if (count && waves[0].counted < steps) count(steps - waves[0].counted);
    for (int w = 0; w < count_of_runs; ++w) {
        Wave& wv = waves[w];
        // The stripes computed a run of words from the first in each row.
        wv.s->last_words = 0;
        for (int t = 0; t < wv.stripes; ++t) {
            rows_search_counts.words += wv.done[t].words;
            if (wv.done[t].end > wv.bound[t]) wv.s->last_words = wv.done[t].end;
        }
    }
}

// Whether bit i - 1 of the sweep's row is 0.
inline bool zero_below(const Sweep& s, int i) {
    return !((s.row[static_cast<size_t>((i - 1) / 64)] >> ((i - 1) % 64)) & 1);
}

// F(n, m) of a box once its forward sweep has run over the first half of
// the rows and its reverse sweep over the other half: the longest common
// subsequence is the best split of the first file between the two halves
// (the zero bits below i of the forward row and below n - i of the
// reverse one).
int end_distance(const Sweep& forward, const Sweep& reverse) {
    const int n = forward.n;
    int reverse_zeros = 0;
    for (int i = 1; i <= n; ++i) reverse_zeros += zero_below(reverse, i) ? 1 : 0;
    int forward_zeros = 0;
    int common = reverse_zeros;
    for (int i = 1; i <= n; ++i) {
        forward_zeros += zero_below(forward, i) ? 1 : 0;
        reverse_zeros -= zero_below(reverse, n - i + 1) ? 1 : 0;
        common = std::max(common, forward_zeros + reverse_zeros);
    }
    return n + forward.m - 2 * common;
}
// The largest i with F(i, j) <= level in row j, the sweep's row now (-1:
// none).
int row_reach(const Sweep& s, int j, int level) {
    int reach = j <= level ? 0 : -1;
    for (int i = 1, zeros = 0; i <= s.n; ++i) {
        zeros += zero_below(s, i) ? 1 : 0;
        if (i + j - 2 * zeros <= level) reach = i;
    }
    return reach;
}

// Row 0 of the entries of levels level and level - 1 (F from the start
// corner of the sweep): F(i, 0) = i.
void start_entries(Sweep& s, int level) {
    s.entries.assign(static_cast<size_t>(s.n + s.m + 1), -1);
    int32_t* entries = s.entries.data() + s.n;
    for (int i = std::max(level - 1, 0); i <= std::min(level, s.n); ++i) entries[-i] = i;
    if (s.n <= level_of(-s.n, level)) entries[-s.n] = s.n;
}

// The ends of the diagonals on the last row, once the sweep is done (of
// the words computed there: past them F is above the level).
void finish_entries(Sweep& s, int level) {
    int32_t* entries = s.entries.data() + s.n;
    int zeros = 0;
    const int cells = std::min(s.n, 64 * s.last_words);
    for (int i = 0; i <= cells; ++i) {
        if (i > 0 && !((s.row[static_cast<size_t>((i - 1) / 64)] >> ((i - 1) % 64)) & 1)) ++zeros;
        const int k = s.m - i;
        if (i + s.m - 2 * zeros <= level_of(k, level)) entries[k] = i;
    }
}

// The two sweeps of each box searched at once.
struct BoxSweeps {
    Sweep forward, reverse;
};
BoxSweeps box_sweeps[ROWS_MOST_BOXES];

// The meeting step of the greedy search in the box from the entries of its
// two sweeps at level L (see the top of the file); steps of level L up to
// it go to count. False where there is none.
bool meet(RowsBox& box, const BoxSweeps& sweeps, int L, int64_t below, void (*count)(int64_t)) {
    const int a = box.a, b = box.b;
    const int n = box.c - a, m = box.d - b, delta = m - n;
    const int32_t* fe = sweeps.forward.entries.data() + n;
    // Reverse entry of diagonal k: n - (the reversed box's entry on delta - k).
    const int32_t* re = sweeps.reverse.entries.data() + n;
    auto reverse_entry = [&](int k) { return n - re[delta - k]; };
    const bool odd = (delta & 1) != 0;
    for (int k = -L; k <= L; k += 2) {
        if (-n <= k && k <= m) {
            // The reverse entry the forward step's test reads.
            const int k_back = k - delta;
            const bool seen = odd ? (k_back >= -(L - 1) && k_back <= L - 1)
                                  : (delta > 0 && k_back >= -L);
            if (seen && fe[k] >= reverse_entry(k)) {
                int i = fe[k];
                box.x2 = a + i;
                box.y2 = b + i + k;
                while (i > 0 && i + k > 0 &&
                       image1.bytes[static_cast<size_t>(a + i)] ==
                           image2.bytes[static_cast<size_t>(b + i + k)]) {
                    --i;
                }
                box.x1 = a + i;
                box.y1 = b + i + k;
                count(int64_t{L} * (L + 1) / 2 + (k + L) / 2 + 1 - box.counted - below);
                return true;
            }
        }
        const int kr = k + delta;
        if (-n <= kr && kr <= m) {
            const bool seen = odd ? (kr >= -(L - 1) && kr <= L - 1) : (delta <= 0 && kr >= -L);
            if (seen && fe[kr] >= reverse_entry(kr)) {
                int i = reverse_entry(kr);
                box.x1 = a + i;
                box.y1 = b + i + kr;
                while (i < n && i + kr < m &&
                       image1.bytes[static_cast<size_t>(a + i + 1)] ==
                           image2.bytes[static_cast<size_t>(b + i + kr + 1)]) {
                    ++i;
                }
                box.x2 = a + i;
                box.y2 = b + i + kr;
                count(int64_t{L} * (L + 1) / 2 + (k + L) / 2 + 1 - box.counted - below);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void rows_search_set_mode(int m) { mode = m; }

void rows_search_set_split(int words, int rows, int block) {
    stripe_words = words > 0 ? words : STRIPE_WORDS;
    stripe_rows = rows > 0 ? rows : STRIPE_ROWS;
    block_rows = block > 0 ? block : BLOCK_ROWS;
}
int rows_search_mode() { return mode; }

int rows_search_set_code(int code, bool masks) {
    mask_words = masks ? MASK_WORDS : 0;
    stripe_code = code < 0 ? cpu_stripe_code : std::min(code, cpu_stripe_code);
    return stripe_code;
}

namespace {

// The row words of a box: the two sweeps to the half (m rows in all),
// the two collecting sweeps over the part of the box within the level, and
// the match masks. Where the distance grows evenly across the box (as on
// unrelated bytes) the cells within the level fill half of it, and a row's
// range runs one or two words past its last such cell: half the words and
// one and a half words more per row and sweep, at most all of them.
int64_t box_words(int64_t n, int64_t m) {
    const int64_t words = (n + 63) / 64;
    return m * words + m * std::min(2 * words, words + 3) + 512 * words + n + m;
}

// Seconds per row word of the rows searches so far (a running mean over
// the boxes, each weighed by its words); to begin with, as measured on the
// benchmark's unrelated pair, for each code.
constexpr double FIRST_SECONDS_PER_WORD[] = {2.3e-9, 2.3e-9, 0.9e-9, 0.6e-9};
constexpr double FIRST_WORDS = 1e7;
double seconds_per_word = FIRST_SECONDS_PER_WORD[cpu_stripe_code];
double measured_words = FIRST_WORDS;

// Searches of fewer row words than this have a mean of their own: what a
// search costs besides its words (setting the sweeps up, the match masks,
// the entries) weighs far more there, several times the words' own cost
// (on the benchmark's unrelated pair 2 to 6 ns a word against 0.3 to 0.6
// on its largest boxes). To begin with, SMALL_FIRST_TIMES the first speed
// above.
constexpr double SMALL_WORDS = 65536;
constexpr double SMALL_FIRST_TIMES = 6;
constexpr double SMALL_FIRST_WORDS = 1e5;
double small_seconds_per_word = SMALL_FIRST_TIMES * FIRST_SECONDS_PER_WORD[cpu_stripe_code];
double small_measured_words = SMALL_FIRST_WORDS;

// Moves a running mean (and the words it holds) towards a search of words
// that took seconds.
void note_mean(double* mean, double* held_words, double words, double seconds) {
    // Weighed by words: a large box tells the speed better than many small.
    // (A box of more words than the mean holds takes its place.)
    *held_words = std::min(*held_words + words, 1e9);
    *mean += (seconds / words - *mean) * std::min(words / *held_words, 1.0);
}

}  // namespace

void rows_search_note_speed(double words, double seconds) {
    if (words <= 0) {
        seconds_per_word = FIRST_SECONDS_PER_WORD[stripe_code];
        measured_words = FIRST_WORDS;
        small_seconds_per_word = SMALL_FIRST_TIMES * FIRST_SECONDS_PER_WORD[stripe_code];
        small_measured_words = SMALL_FIRST_WORDS;
        return;
    }
    if (words < SMALL_WORDS) {
        note_mean(&small_seconds_per_word, &small_measured_words, words, seconds);
    } else {
        note_mean(&seconds_per_word, &measured_words, words, seconds);
    }
}

int64_t rows_search_budget(int64_t n, int64_t m) {
    if (mode == ROWS_NEVER) return INT64_MAX;
    if (mode == ROWS_ALWAYS) return 0;
    return rows_search_cost(n, m);
}

int64_t rows_search_cost(int64_t n, int64_t m) {
    // (Three sweeps of m rows.)
    return (box_words(n, m) * WORD_COST_SIXTEENTHS[stripe_code] +
            3 * m * ROW_COST_SIXTEENTHS[stripe_code]) /
           16;
}

int64_t rows_search_words(int64_t n, int64_t m) { return box_words(n, m); }

int64_t rows_search_memory(int64_t n, int64_t m, int boxes_at_once) {
    const int64_t words = (n + 63) / 64;
    const int share = std::max(fast_search_threads() / (2 * boxes_at_once), 1);
    // As stripes_for and set_wave have it, for the larger of the two sweeps.
    const int64_t stripes = stripes_for(words, m, share);
    const int64_t one_direction = 64 * words + m              // the bytes
                                  + (words <= mask_words ? 256 * words * 8 : 0)  // the masks
                                  + words * 8                 // the row
                                  + 4 * (n + m + 1)           // the entries
                                  + (stripes - 1) * 5 * RING_BLOCKS * block_rows;  // the rings
    // And, while a collecting sweep is set up, two counts per word to
    // balance its stripes.
    return 2 * one_direction + 16 * (words + 1);
}

void rows_search_release() {
    for (BoxSweeps& sweeps : box_sweeps) sweeps = BoxSweeps();
    for (Wave& wv : waves) {
        for (int t = 0; t < MAX_STRIPES; ++t) {
            std::vector<uint8_t>().swap(wv.carry_ring[t]);
            std::vector<int32_t>().swap(wv.zeros_ring[t]);
        }
    }
}

double rows_search_expected_seconds(int64_t n, int64_t m) {
    const double words = static_cast<double>(box_words(n, m));
    return words * (words < SMALL_WORDS ? small_seconds_per_word : seconds_per_word);
}

void rows_middle_snakes(RowsBox* boxes, int count_of_boxes, void (*count)(int64_t steps)) {
    const auto start = std::chrono::steady_clock::now();
    SweepRun runs[2 * ROWS_MOST_BOXES] = {};
    for (int i = 0; i < count_of_boxes; ++i) {
        const RowsBox& box = boxes[i];
        BoxSweeps& sweeps = box_sweeps[i];
        ++rows_search_counts.boxes;
        if (box.counted == 0) ++rows_search_counts.at_once;
        load_sweep(sweeps.forward, box.a, box.b, box.c, box.d, false);
        load_sweep(sweeps.reverse, box.a, box.b, box.c, box.d, true);
        const int half = sweeps.forward.m / 2;
        runs[2 * i] = {&sweeps.forward, half, 0};
        runs[2 * i + 1] = {&sweeps.reverse, sweeps.forward.m - half, 0};
    }
    run_sweeps(runs, 2 * count_of_boxes, false, nullptr, 0);
    // The steps of the levels below L, handed on during the sweeps that
    // follow; those of level L once the meeting step is known.
    int levels[ROWS_MOST_BOXES];
    int64_t below[ROWS_MOST_BOXES], all_below = 0;
    // The boxes that meet within their most level go on to the entries.
    int collected[ROWS_MOST_BOXES], collecting = 0;
    for (int i = 0; i < count_of_boxes; ++i) {
        BoxSweeps& sweeps = box_sweeps[i];
        const int L = (end_distance(sweeps.forward, sweeps.reverse) + 1) / 2;
        levels[i] = L;
        boxes[i].level = L;
        boxes[i].met = false;
        if (L > boxes[i].most_level) continue;
        below[i] = std::max<int64_t>(int64_t{L} * (L + 1) / 2 - boxes[i].counted, 0);
        all_below += below[i];
        start_entries(sweeps.forward, L);
        start_entries(sweeps.reverse, L);
        const int half = sweeps.forward.m / 2, other = sweeps.forward.m - half;
        runs[2 * collecting] = {&sweeps.forward, sweeps.forward.m, L, half,
                                row_reach(sweeps.forward, half, L)};
        runs[2 * collecting + 1] = {&sweeps.reverse, sweeps.reverse.m, L, other,
                                    row_reach(sweeps.reverse, other, L)};
        collected[collecting++] = i;
    }
    if (collecting > 0) run_sweeps(runs, 2 * collecting, true, count, all_below);
    double words = 0;
    for (int c = 0; c < collecting; ++c) {
        const int i = collected[c];
        RowsBox& box = boxes[i];
        BoxSweeps& sweeps = box_sweeps[i];
        finish_entries(sweeps.forward, levels[i]);
        finish_entries(sweeps.reverse, levels[i]);
        box.met = meet(box, sweeps, levels[i], below[i], count);
        words += static_cast<double>(box_words(box.c - box.a, box.d - box.b));
    }
    if (collecting == 0) return;
    last_search_level = boxes[count_of_boxes - 1].level;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rows_search_note_speed(words, seconds);
}

bool rows_middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2,
                       int64_t counted, void (*count)(int64_t steps), int most_level) {
    RowsBox box{a, b, c, d, counted, most_level};
    rows_middle_snakes(&box, 1, count);
    if (!box.met) return false;
    *x1 = box.x1;
    *y1 = box.y1;
    *x2 = box.x2;
    *y2 = box.y2;
    return true;
}
