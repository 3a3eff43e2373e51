// The fast form of the difference search. It finds the same middle snakes
// as find_middle_snake, and fast_bisect hands the same stretches to the
// snake receiver in the same order as bisect, but each level is computed in
// two tight passes instead of step by step:
//
// - Every forward step of level D reads only forward entries of level D - 1,
//   and every reverse step only reverse entries of level D - 1, so a level's
//   values do not depend on the order of its steps. They are computed in a
//   forward pass and a reverse pass over the diagonals (vectorised where the
//   CPU allows it, split across threads on large levels).
// - Only the stop test depends on the interleaved order (forward step k,
//   then reverse step k + delta, with the reached ranges growing during the
//   level). After the passes a cheap test looks for any overlap that the
//   interleaved order could see; when it finds one, the level is replayed in
//   the exact order from the untouched entries of the two previous levels,
//   which gives the meeting step and the widened snake exactly, or shows
//   that the suspicion was unfounded.
//
// The entries are kept per level in three rotating buffers per direction,
// each holding the diagonals of one parity (diagonal k at index
// (k + ENTRY_BASE) / 2, the same for every box, so that the boxes of a
// search keep to the same pages), so level D writes buffer D mod 3 while
// the buffers of levels D - 1 and D - 2 stay as they were. Values are
// absolute positions in 16 bits, as in the step-by-step search; should a
// forward position ever not fit 16 bits, the rest of the box is searched
// step by step.
//
// A pair with a file longer than 32,700 bytes (a wide pair) is searched by
// the same routines over 32-bit entries (the template parameter Entry),
// with passes of their own (portable, and AVX2 with eight lanes, where
// the CPU has it, always: the data choose nothing), straight over the
// images (the 32-bit passes look at the bounds before they read a byte,
// the AVX2 ones gather only far enough from the images' ends), with its
// diagonals at (k + count1 + 2) / 2. Its buffers hold only a window of
// those entries, as wide as the levels written into them reach (see
// LevelBuffer), and are given back after the pair. The budget
// (search_level_budget) ends the search of a box at a level, as in the
// step-by-step search, and splits the box where either search got furthest
// on that level: the same point in both, from the same entries.
//
// Large levels are computed by the pool several at a time. A level's
// entries depend only on neighbouring entries of the level before, so a
// thread that computes a stretch of diagonals over several levels (a span)
// with a margin around it, one entry narrower on each side per level,
// needs nothing from the other threads during the span. The levels of a
// run are cut into spans and the diagonals into chunks; chunk i of a span
// needs only chunks i - 1, i and i + 1 of the span before, so the threads
// take the chunks as they become ready and no thread waits for a whole
// span to end. The threads compute into buffers of their own, hand the
// last two levels of each chunk on to the next span, and the last span's
// to the shared buffers. Where a test flags a level, the run ends at the
// span holding it; the levels before it are done in shorter runs and the
// flagged level on its own, exactly as without runs.
//
// Which pass computes a stretch of diagonals (the portable one or AVX2)
// changes nothing in the entries, only the time: it is chosen per segment
// from what the AVX2 pass did there before. The break checks come on the
// same steps as in the step-by-step search, from the search's own thread,
// between levels or runs.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/distance_bound.h"
#include "engine/engine.h"
#include "engine/fast_search.h"
#include "engine/limits.h"
#include "engine/pool.h"
#include "engine/rows_search.h"
#include "platform/platform.h"

FastSearchCounts fast_search_counts;

namespace {

constexpr int BREAK_CHECK_STEPS = 5000;
// Boxes whose sides add up to less than this are searched step by step: the
// level machinery does not pay for them.
constexpr int SMALL_BOX = 64;
// Levels spanning fewer buffer entries than this are computed step by step.
constexpr int SMALL_LEVEL = 48;
// Levels are computed by the pool in runs, in spans of at most SPAN_LEVELS,
// once they cover at least SPAN_ENTRIES buffer entries, in chunks of at
// least SPAN_CHUNK entries. The few levels that are computed one at a time
// after a flagged run are split across the pool only from THREADED_LEVEL
// entries, in chunks of at least THREAD_CHUNK: one hand-out and one wait
// per level cost more than smaller chunks gain.
constexpr int SPAN_LEVELS = 30;
int span_levels_most = SPAN_LEVELS;
constexpr int SPAN_ENTRIES = 1024;
int span_entries = SPAN_ENTRIES;
constexpr int SPAN_CHUNK = 512;
int span_chunk = SPAN_CHUNK;
constexpr int THREADED_LEVEL = 8192;
int threaded_level = THREADED_LEVEL;
constexpr int THREAD_CHUNK = 4096;
int thread_chunk = THREAD_CHUNK;
// The pass of each direction is chosen per segment of this many entries
// (the same diagonals in every level of a box), from what the AVX2 pass
// did there when it last ran: where more than SLOW_SIXTEENTHS sixteenths
// of its lanes were finished one by one, the portable pass takes the
// segment for the next PROBE_LEVELS levels, after which the AVX2 pass runs
// there once more to look again. Each thread keeps the state of every
// segment for the entries it computes.
constexpr int SEGMENT = 1024;
constexpr int SLOW_SIXTEENTHS = 13;
constexpr int PROBE_LEVELS = 32;
// Entries computed and tested together: six level buffers' worth of them
// stay in the first-level cache.
constexpr int CACHE_BLOCK = 2048;
// Slack after each buffer and around each byte copy, for vector loads,
// gathers and word reads.
constexpr size_t PAD = 32;
// With 16-bit entries, diagonal k (-MAX_FILE_BYTES <= k <= MAX_FILE_BYTES)
// is kept at entry (k + ENTRY_BASE) / 2 of a level buffer, which has
// LEVEL_ENTRIES entries: the highest one in use, slack for the passes and
// PAD. With 32-bit entries (a wide pair) the base is count1 + 2, and a
// buffer holds only the window of entries that its levels reach
// (LevelBuffer).
constexpr int ENTRY_BASE = MAX_FILE_BYTES + 2;
constexpr size_t LEVEL_ENTRIES = MAX_FILE_BYTES + 4 + PAD;
// Slack around each byte copy: a 16-bit portable pass step reads at x + 1
// and y + 1 (or x and y) for any x that a 16-bit entry gives, plus one, and
// a y at most 32,700 away from it, before it looks at the bounds. The
// 32-bit passes look at the bounds first and read nothing beyond them, so
// they search the images themselves.
constexpr size_t BYTE_PAD = 65536 + 64;

// Whether the entries are the 16-bit ones, and whether a forward position
// x does not fit them.
template <typename Entry>
constexpr bool narrow_entries = sizeof(Entry) == sizeof(int16_t);
template <typename Entry>
inline bool beyond_entries(int x) {
    if constexpr (narrow_entries<Entry>) {
        return x > INT16_MAX;
    } else {
        return false;
    }
}

// The entry base of the current pair's searches.
template <typename Entry>
inline int entry_base() {
    if constexpr (narrow_entries<Entry>) {
        return ENTRY_BASE;
    } else {
        return count1 + 2;
    }
}

// ------------------------------------------------------------ level passes

// The number of equal leading byte pairs p[i] == q[i], i < limit (limit >
// 0), compared eight at a time; reads up to seven bytes past the limit.
inline int equal_run_up(const uint8_t* p, const uint8_t* q, int limit) {
    int len = 0;
    for (;;) {
        uint64_t u, v;
        std::memcpy(&u, p + len, 8);
        std::memcpy(&v, q + len, 8);
        uint64_t diff = u ^ v;
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                len += std::countr_zero(diff) >> 3;
            } else {
                len += std::countl_zero(diff) >> 3;
            }
            return len < limit ? len : limit;
        }
        len += 8;
        if (len >= limit) return limit;
    }
}

// The same backwards: equal pairs p[-i] == q[-i], i < limit; reads up to
// seven bytes before the limit.
inline int equal_run_down(const uint8_t* p, const uint8_t* q, int limit) {
    int len = 0;
    for (;;) {
        uint64_t u, v;
        std::memcpy(&u, p - len - 7, 8);
        std::memcpy(&v, q - len - 7, 8);
        uint64_t diff = u ^ v;
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                len += std::countl_zero(diff) >> 3;
            } else {
                len += std::countr_zero(diff) >> 3;
            }
            return len < limit ? len : limit;
        }
        len += 8;
        if (len >= limit) return limit;
    }
}

// The run for the entries' kind of search.
template <typename Entry>
inline int run_up(const uint8_t* p, const uint8_t* q, int limit) {
    if constexpr (narrow_entries<Entry>) {
        return equal_run_up(p, q, limit);
    } else {
        return bounded_run_up(p, q, limit);
    }
}
template <typename Entry>
inline int run_down(const uint8_t* p, const uint8_t* q, int limit) {
    if constexpr (narrow_entries<Entry>) {
        return equal_run_down(p, q, limit);
    } else {
        return bounded_run_down(p, q, limit);
    }
}

// With 16-bit entries the first byte pair of a snake is compared before its
// bounds, as most snakes end there. A step may lie beyond the box on the
// diagonals that the box cuts off, but never beyond what 16-bit entries can
// hold: the copies have BYTE_PAD bytes on either side, so such a read stays
// inside them, and the step then fails its bounds, whatever the bytes read.
// With 32-bit entries a step beyond the box can lie as far from it as the
// level reached, so the bounds come first.
template <typename Entry>
int forward_portable(const FastPassInput& in, const Entry* __restrict prev,
                     Entry* __restrict out, int count, int offset, int*) {
    const uint8_t* __restrict one = in.one;
    const uint8_t* __restrict two = in.two;
    const int c = in.c, d = in.d;
    int over = 0;
    int left = prev[0];
    for (int j = 0; j < count; ++j) {
        int next = prev[j + 1];
        int right = next + 1;
        int x = right > left ? right : left;
        left = next;
        int y = x + offset + 2 * j;
        if constexpr (narrow_entries<Entry>) {
            if (one[x + 1] == two[y + 1]) {
                int limit = std::min(c - x, d - y);
                if (limit > 0) x += equal_run_up(one + x + 1, two + y + 1, limit);
            }
        } else {
            int limit = std::min(c - x, d - y);
            if (limit > 0 && one[x + 1] == two[y + 1]) {
                x += bounded_run_up(one + x + 1, two + y + 1, limit);
            }
        }
        over |= beyond_entries<Entry>(x);
        out[j] = static_cast<Entry>(x);
    }
    return over;
}

template <typename Entry>
void reverse_portable(const FastPassInput& in, const Entry* __restrict prev,
                      Entry* __restrict out, int count, int offset, int*) {
    const uint8_t* __restrict one = in.one;
    const uint8_t* __restrict two = in.two;
    const int a = in.a, b = in.b;
    int left = prev[0] - 1;
    for (int j = 0; j < count; ++j) {
        int right = prev[j + 1];
        int x = right < left ? right : left;
        left = right - 1;
        int y = x + offset + 2 * j;
        if constexpr (narrow_entries<Entry>) {
            if (one[x] == two[y]) {
                int limit = std::min(x - a, y - b);
                if (limit > 0) x -= equal_run_down(one + x, two + y, limit);
            }
        } else {
            int limit = std::min(x - a, y - b);
            if (limit > 0 && one[x] == two[y]) x -= bounded_run_down(one + x, two + y, limit);
        }
        out[j] = static_cast<Entry>(x);
    }
}

// The portable passes over 32-bit entries, in the form of the AVX2 ones.
void wide_forward_portable(const FastPassInput& in, const int32_t* prev, int32_t* out, int count,
                           int offset) {
    forward_portable<int32_t>(in, prev, out, count, offset, nullptr);
}
void wide_reverse_portable(const FastPassInput& in, const int32_t* prev, int32_t* out, int count,
                           int offset) {
    reverse_portable<int32_t>(in, prev, out, count, offset, nullptr);
}

int cpu_best_path() {
#if defined(__x86_64__) || defined(__i386__)
    if (fast_forward_avx2 && __builtin_cpu_supports("avx2")) return FAST_AVX2;
#endif
    return FAST_PORTABLE;
}

int chosen_path = FAST_AUTO;
int thread_limit = 0;  // 0: automatic

// The path of the passes in this search: the chosen one, or FAST_AUTO
// where the CPU has both.
int search_path = FAST_PORTABLE;

int permutes_mode = PERMUTES_CHOSEN;

void select_passes() {
    fast_avx2_permutes = fast_avx2_can_permute() ? permutes_mode : PERMUTES_NEVER;
    search_path = chosen_path;
    if (search_path == FAST_AUTO && cpu_best_path() == FAST_PORTABLE) search_path = FAST_PORTABLE;
}

// Entries computed by each path's passes and the AVX2 lanes finished one
// by one: counted per chunk of a level, added up by the search's thread.
struct PassCounts {
    long entries[2] = {0, 0};
    long slow = 0;
    void add(const PassCounts& o) {
        entries[0] += o.entries[0];
        entries[1] += o.entries[1];
        slow += o.slow;
    }
};
PassCounts pass_counts;

// ------------------------------------------------------------ search state

// Padded copies of the two images, made once per fast_bisect, in one block
// kept for the run: BYTE_PAD bytes before byte 0 and after the largest
// file. The passes read the slack around the bytes (never taking it for a
// match: the bounds decide), so it must hold defined bytes; the block comes
// from calloc, whose fresh pages the system hands over already zero, so
// pages of slack that no search reads are never touched either.
constexpr size_t COPY_BYTES = 2 * BYTE_PAD + MAX_FILE_BYTES + 2;
struct FreeBlock {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
};
std::unique_ptr<uint8_t[], FreeBlock> copies;
uint8_t* bytes1 = nullptr;
uint8_t* bytes2 = nullptr;
// A buffer of one direction's entries of a level (of the shared ones, a
// thread's own or a span's end). With 16-bit entries it holds every entry
// from 0 to LEVEL_ENTRIES. With 32-bit entries it holds a window of them,
// entries [first, first + size - PAD): a search of level l reaches only the
// diagonals within l of its start diagonal (0 forward, delta in reverse),
// so the window grows with the levels searched, not with the files, and the
// forward and reverse windows of a box whose sides differ much lie apart.
// at() is where entry 0 would be, so that entry i is at()[i] either way.
template <typename Entry>
struct LevelBuffer {
    Diagonals<Entry> entries;
    int first = 0;
    Entry* at() {
        if constexpr (narrow_entries<Entry>) {
            return entries.data();
        } else {
            return entries.data() - first;
        }
    }
};

// With 32-bit entries, the smallest window a buffer is given.
constexpr size_t LEAST_WINDOW = 4096;
// Test hook: the most bytes one buffer of 32-bit entries may take (0: no
// limit); a buffer that would take more fails as when memory runs out.
size_t buffer_limit = 0;

// Makes the buffer hold the entries [lo, hi) (with 16-bit entries: all of
// them). It is called only on a buffer whose entries are no longer read
// (the one that a level is about to be written into, a thread's own before
// a run), so a window that moves or grows keeps nothing. The storage only
// grows within a pair, to twice what it was at least (or to what the
// largest level of the pair can reach), so a search that goes on level after
// level allocates a few times, not at every level. An allocation that fails
// throws std::bad_alloc on the search's thread, which abandons the pair.
template <typename Entry>
void cover(LevelBuffer<Entry>& buffer, int lo, int hi) {
    if constexpr (narrow_entries<Entry>) {
        if (buffer.entries.size() < LEVEL_ENTRIES) buffer.entries.resize(LEVEL_ENTRIES);
    } else {
        const size_t have = buffer.entries.size();
        const size_t need = static_cast<size_t>(std::max(hi - lo, 1)) + PAD;
        if (have >= need && lo >= buffer.first &&
            static_cast<size_t>(hi - buffer.first) + PAD <= have) {
            return;
        }
        if (have < need) {
            // No entry of a box lies outside [0, (count1 + count2) / 2 + 2].
            const size_t most =
                (static_cast<size_t>(count1) + static_cast<size_t>(count2)) / 2 + 3 + PAD;
            const size_t grown = std::max({need, std::min(2 * have, most), LEAST_WINDOW});
            if (buffer_limit > 0 && grown * sizeof(Entry) > buffer_limit) throw std::bad_alloc();
            buffer.entries.clear();  // nothing to keep: no copy on the way
            buffer.entries.resize(grown);
        }
        // The room to spare on both sides: a window grows both ways.
        buffer.first = lo - static_cast<int>((buffer.entries.size() - need) / 2);
    }
}

// The level buffers: every entry a search reads was written before in the
// same box (the seeds, or the level before), so growing them clears
// nothing. Those of 32-bit entries are given back after the pair.
template <typename Entry>
LevelBuffer<Entry> forward_levels[3];
template <typename Entry>
LevelBuffer<Entry> reverse_levels[3];

// The buffer of level l (l >= -2).
inline int ring(int l) { return (l + 3) % 3; }
// Per segment and direction: 0 when the AVX2 pass runs there next, else
// the levels the portable pass still takes it for.
// Each thread keeps its own: a thread computes mostly the same stretch of
// diagonals from one level to the next.
std::vector<uint8_t> forward_choice[POOL_MAX_THREADS], reverse_choice[POOL_MAX_THREADS];
// Where a box starts: the boxes of one search are alike, so each starts
// with the pass that computed most of the box before it.
uint8_t box_start_choice = 0;

// The box being searched and the level being computed.
template <typename Entry>
struct Search {
    FastPassInput in;
    int n, m, delta;
    int base;  // diagonal k is at entry (k + base) / 2
    int level;
    Entry* fcur;   // forward entries of this level
    Entry* fprev;  // of the level before
    Entry* fold;   // of the level before that
    Entry* rcur;
    Entry* rprev;
    Entry* rold;
    int kf_lo, kf_hi;  // forward diagonals of this level
    int kr_lo, kr_hi;  // reverse diagonals of this level
    // The pass choices per segment of the thread computing (FAST_AUTO).
    uint8_t* fchoice = nullptr;
    uint8_t* rchoice = nullptr;
};

template <typename Entry>
inline int entry(const Search<Entry>& s, int k) {
    return (k + s.base) >> 1;
}

template <typename Entry>
void forward_range(const Search<Entry>& s, int l, int* lo, int* hi);
template <typename Entry>
void reverse_range(const Search<Entry>& s, int l, int* lo, int* hi);

// Makes l the level being computed (its diagonals; the buffers are set
// apart).
template <typename Entry>
void set_level(Search<Entry>& s, int l) {
    s.level = l;
    forward_range(s, l, &s.kf_lo, &s.kf_hi);
    reverse_range(s, l, &s.kr_lo, &s.kr_hi);
}

// Points the search at the shared buffers of its level: level l is kept in
// buffer l mod 3 (the seeds of level -1 in buffer 2).
template <typename Entry>
void use_shared_buffers(Search<Entry>& s) {
    const int l = s.level;
    s.fcur = forward_levels<Entry>[ring(l)].at();
    s.fprev = forward_levels<Entry>[ring(l - 1)].at();
    s.fold = forward_levels<Entry>[ring(l - 2)].at();
    s.rcur = reverse_levels<Entry>[ring(l)].at();
    s.rprev = reverse_levels<Entry>[ring(l - 1)].at();
    s.rold = reverse_levels<Entry>[ring(l - 2)].at();
}

// The entries [lo, hi) that the current level covers in either direction.
template <typename Entry>
void level_entries(const Search<Entry>& s, int* lo, int* hi) {
    *lo = std::min(entry(s, s.kf_lo), entry(s, s.kr_lo));
    *hi = std::max(entry(s, s.kf_hi), entry(s, s.kr_hi)) + 1;
}

// The entries of a level that a span hands on, in one direction: with
// 16-bit entries all those the level covers in either direction; with
// 32-bit entries only the direction's own, as the two may lie far apart
// (files of very different lengths), and only its own are ever read.
template <typename Entry>
void handed_entries(const Search<Entry>& s, bool forward, int* lo, int* hi) {
    if constexpr (narrow_entries<Entry>) {
        level_entries(s, lo, hi);
    } else {
        const int k_lo = forward ? s.kf_lo : s.kr_lo, k_hi = forward ? s.kf_hi : s.kr_hi;
        *lo = entry(s, k_lo);
        *hi = k_lo <= k_hi ? entry(s, k_hi) + 1 : *lo;
    }
}

// The forward diagonals of level l (parity l, inside -n..m); empty below 0.
template <typename Entry>
void forward_range(const Search<Entry>& s, int l, int* lo, int* hi) {
    if (l < 0) {
        *lo = 1;
        *hi = 0;
        return;
    }
    *lo = std::max(-l, -s.n);
    if ((*lo + l) & 1) ++*lo;
    *hi = std::min(l, s.m);
    if ((*hi + l) & 1) --*hi;
}

// The reverse diagonals of level l (parity l + delta, inside -n..m).
template <typename Entry>
void reverse_range(const Search<Entry>& s, int l, int* lo, int* hi) {
    if (l < 0) {
        *lo = 1;
        *hi = 0;
        return;
    }
    *lo = std::max(s.delta - l, -s.n);
    if ((*lo - s.delta - l) & 1) ++*lo;
    *hi = std::min(s.delta + l, s.m);
    if ((*hi - s.delta - l) & 1) --*hi;
}

// The start of the forward step on diagonal k of this level, read from the
// previous level exactly as the step-by-step search reads it.
template <typename Entry>
int forward_start(const Search<Entry>& s, int k) {
    const int D = s.level;
    if (k == -D || k == -s.n) return s.fprev[entry(s, k + 1)] + 1;
    if (k == D || k == s.m) return s.fprev[entry(s, k - 1)];
    int right = s.fprev[entry(s, k + 1)];
    int left = s.fprev[entry(s, k - 1)];
    return right >= left ? right + 1 : left;
}

template <typename Entry>
int reverse_start(const Search<Entry>& s, int kr) {
    const int k = kr - s.delta;
    const int D = s.level;
    if (k == -D || kr == -s.n) return s.rprev[entry(s, kr + 1)];
    if (k == D || kr == s.m) return s.rprev[entry(s, kr - 1)] - 1;
    int right = s.rprev[entry(s, kr + 1)];
    int left = s.rprev[entry(s, kr - 1)];
    return right < left ? right : left - 1;
}

// Follows the snake from x on diagonal k, eight byte pairs at a time (the
// reads past its end stay inside the slack of the copies); returns the end
// x. A start outside the box (a position that wrapped around 16 bits) has
// no snake: there are no bytes to compare there. (Both snake routines
// start on a 64-byte line: their loops then never straddle one, which on
// some CPUs made the scan of a large pair's snakes half again as slow
// when other code moved them.)
template <typename Entry>
__attribute__((aligned(64))) int forward_snake(const Search<Entry>& s, int x, int k) {
    int y = s.in.b + (x - s.in.a) + k;
    if (x < s.in.a || y < s.in.b) return x;
    int limit = std::min(s.in.c - x, s.in.d - y);
    if (limit <= 0) return x;
    return x + run_up<Entry>(s.in.one + x + 1, s.in.two + y + 1, limit);
}

template <typename Entry>
__attribute__((aligned(64))) int reverse_snake(const Search<Entry>& s, int x, int kr) {
    int y = s.in.b + (x - s.in.a) + kr;
    if (x > s.in.c || y > s.in.d) return x;
    int limit = std::min(x - s.in.a, y - s.in.b);
    if (limit <= 0) return x;
    return x - run_down<Entry>(s.in.one + x, s.in.two + y, limit);
}

// Any x >= the reverse entry over the common diagonals of the two buffers
// (forward level lf, reverse level lr) inside the entries [i0, i1).
template <typename Entry>
bool may_overlap(const Search<Entry>& s, const Entry* fb, int lf, const Entry* rb, int lr, int i0,
                 int i1) {
    int flo, fhi, rlo, rhi;
    forward_range(s, lf, &flo, &fhi);
    reverse_range(s, lr, &rlo, &rhi);
    int lo = std::max(flo, rlo), hi = std::min(fhi, rhi);
    if (lo > hi) return false;
    int e0 = std::max(entry(s, lo), i0), e1 = std::min(entry(s, hi) + 1, i1);
    int i = e0;
#if defined(__SSE2__)
    // Eight entries at a time: a hit is a lane where the reverse entry is
    // not above the forward one.
    if constexpr (narrow_entries<Entry>) {
        for (; i + 8 <= e1; i += 8) {
            __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fb + i));
            __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + i));
            if (_mm_movemask_epi8(_mm_cmpgt_epi16(r, f)) != 0xFFFF) return true;
        }
    } else {
        // Four 32-bit entries at a time.
        for (; i + 4 <= e1; i += 4) {
            __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fb + i));
            __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + i));
            if (_mm_movemask_epi8(_mm_cmpgt_epi32(r, f)) != 0xFFFF) return true;
        }
    }
#endif
    int hit = 0;
    for (; i < e1; ++i) hit |= fb[i] >= rb[i];
    return hit != 0;
}

// The pass over 16-bit entries, on the chosen path.
int run_narrow_pass(const Search<int16_t>& s, bool forward, int first, int last,
                    PassCounts* counts) {
    const int16_t* prev = forward ? s.fprev : s.rprev;
    int16_t* cur = forward ? s.fcur : s.rcur;
    int over = 0;
    if (search_path != FAST_AUTO) {
        int count = (last - first) / 2 + 1;
        int slow = 0;
        const int offset = s.in.b - s.in.a + first;
        if (forward) {
            over = (search_path == FAST_AVX2 ? fast_forward_avx2 : forward_portable<int16_t>)(
                s.in, prev + entry(s, first - 1), cur + entry(s, first), count, offset, &slow);
        } else {
            (search_path == FAST_AVX2 ? fast_reverse_avx2 : reverse_portable<int16_t>)(
                s.in, prev + entry(s, first - 1), cur + entry(s, first), count, offset, &slow);
        }
        counts->entries[search_path] += count;
        counts->slow += slow;
        return over;
    }
    uint8_t* choice = forward ? s.fchoice : s.rchoice;
    for (int k = first; k <= last;) {
        const int e = entry(s, k);
        const int segment = e / SEGMENT;
        const bool avx2 = choice[segment] == 0;
        // One call for the segments that follow with the same path.
        int end_segment = segment;
        const int left = (last - k) / 2 + 1;
        int count = std::min(left, (segment + 1) * SEGMENT - e);
        while (count < left && (choice[end_segment + 1] == 0) == avx2) {
            ++end_segment;
            count = std::min(left, (end_segment + 1) * SEGMENT - e);
        }
        const int offset = s.in.b - s.in.a + k;
        int slow = 0;
        if (forward) {
            over |= (avx2 ? fast_forward_avx2 : forward_portable<int16_t>)(
                s.in, prev + entry(s, k - 1), cur + e, count, offset, &slow);
        } else {
            (avx2 ? fast_reverse_avx2 : reverse_portable<int16_t>)(
                s.in, prev + entry(s, k - 1), cur + e, count, offset, &slow);
        }
        for (int g = segment; g <= end_segment; ++g) {
            if (!avx2) {
                --choice[g];
            } else if (slow * 16 > count * SLOW_SIXTEENTHS) {
                choice[g] = PROBE_LEVELS;
            }
        }
        counts->entries[avx2 ? FAST_AVX2 : FAST_PORTABLE] += count;
        counts->slow += slow;
        k += 2 * count;
    }
    return over;
}

// Runs the forward (or reverse) pass over the interior diagonals first,
// first + 2, ..., last, a segment at a time where the path is chosen from
// the data. Returns 1 when a forward position did not fit 16 bits.
template <typename Entry>
int run_pass(const Search<Entry>& s, bool forward, int first, int last, PassCounts* counts) {
    if constexpr (narrow_entries<Entry>) {
        return run_narrow_pass(s, forward, first, last, counts);
    } else {
        const Entry* prev = forward ? s.fprev : s.rprev;
        Entry* cur = forward ? s.fcur : s.rcur;
        // 32-bit entries: the AVX2 pass wherever the CPU has it, unless
        // the portable one is asked for.
        const int count = (last - first) / 2 + 1;
        const int offset = s.in.b - s.in.a + first;
        const bool avx2 = search_path != FAST_PORTABLE;
        if (forward) {
            (avx2 ? fast_wide_forward_avx2 : wide_forward_portable)(
                s.in, prev + entry(s, first - 1), cur + entry(s, first), count, offset);
        } else {
            (avx2 ? fast_wide_reverse_avx2 : wide_reverse_portable)(
                s.in, prev + entry(s, first - 1), cur + entry(s, first), count, offset);
        }
        counts->entries[avx2 ? FAST_AVX2 : FAST_PORTABLE] += count;
        return 0;
    }
}

// Computes the entries [i0, i1) of this level in both directions. Returns
// 1 when a forward position did not fit 16 bits.
template <typename Entry>
int compute_passes(const Search<Entry>& s, int i0, int i1, PassCounts* counts) {
    const int D = s.level;
    int over = 0;

    // Forward: diagonal k = 2i - n - 2 + parity at entry i.
    {
        const int parity = (D + s.base) & 1;
        int first = std::max(s.kf_lo, 2 * i0 - s.base + parity);
        int last = std::min(s.kf_hi, 2 * (i1 - 1) - s.base + parity);
        if (first <= last) {
            if (first == -D || first == -s.n) {
                int x = forward_snake(s, forward_start(s, first), first);
                over |= beyond_entries<Entry>(x);
                s.fcur[entry(s, first)] = static_cast<Entry>(x);
                first += 2;
            }
            if (last >= first && (last == D || last == s.m)) {
                int x = forward_snake(s, forward_start(s, last), last);
                over |= beyond_entries<Entry>(x);
                s.fcur[entry(s, last)] = static_cast<Entry>(x);
                last -= 2;
            }
            if (first <= last) over |= run_pass(s, true, first, last, counts);
        }
    }

    // Reverse: the same entries, diagonals of parity D + delta.
    {
        const int parity = (D + s.delta + s.base) & 1;
        int first = std::max(s.kr_lo, 2 * i0 - s.base + parity);
        int last = std::min(s.kr_hi, 2 * (i1 - 1) - s.base + parity);
        if (first <= last) {
            if (first - s.delta == -D || first == -s.n) {
                s.rcur[entry(s, first)] =
                    static_cast<Entry>(reverse_snake(s, reverse_start(s, first), first));
                first += 2;
            }
            if (last >= first && (last - s.delta == D || last == s.m)) {
                s.rcur[entry(s, last)] =
                    static_cast<Entry>(reverse_snake(s, reverse_start(s, last), last));
                last -= 2;
            }
            if (first <= last) run_pass(s, false, first, last, counts);
        }
    }
    return over;
}

// Whether the stop tests of the interleaved order might see an overlap in
// the entries [i0, i1) of this level. They read the other direction's
// latest entry on the same diagonal: of this level, or of the level before
// (delta odd), or of the level before that (delta even).
template <typename Entry>
bool may_meet(const Search<Entry>& s, int i0, int i1) {
    const int D = s.level;
    bool hit;
    if ((s.delta & 1) == 0) {
        hit = may_overlap(s, s.fcur, D, s.rcur, D, i0, i1) ||
              may_overlap(s, s.fcur, D, s.rold, D - 2, i0, i1) ||
              may_overlap(s, s.fold, D - 2, s.rcur, D, i0, i1);
    } else {
        hit = may_overlap(s, s.fcur, D, s.rprev, D - 1, i0, i1) ||
              may_overlap(s, s.fprev, D - 1, s.rcur, D, i0, i1);
    }
    return hit;
}

// Computes the entries [i0, i1) of this level and tests those of them in
// [test_lo, test_hi), a block at a time, so that the tests read the entries that the passes have just
// written while they are still in the first-level cache. Bit 0 of the
// result: an overlap may have happened; bit 1: a forward position did not
// fit 16 bits.
template <typename Entry>
int compute_entries(const Search<Entry>& s, int i0, int i1, int test_lo, int test_hi,
                    PassCounts* counts) {
    int flags = 0;
    for (int b0 = i0; b0 < i1; b0 += CACHE_BLOCK) {
        const int b1 = std::min(b0 + CACHE_BLOCK, i1);
        if (compute_passes(s, b0, b1, counts)) flags |= 2;
        const int t0 = std::max(b0, test_lo), t1 = std::min(b1, test_hi);
        if (t0 < t1 && may_meet(s, t0, t1)) flags |= 1;
    }
    return flags;
}

// The entries that the stop tests of the interleaved order see: the latest
// write to the diagonal when forward step k (for the reverse entry) or
// reverse step k + delta (for the forward entry) is made.
template <typename Entry>
int reverse_seen(const Search<Entry>& s, int j, int k) {
    const int D = s.level;
    if (((j - s.delta - D) & 1) == 0) {
        return (j - s.delta >= -D && j - s.delta < k) ? s.rcur[entry(s, j)] : s.rold[entry(s, j)];
    }
    return s.rprev[entry(s, j)];
}

template <typename Entry>
int forward_seen(const Search<Entry>& s, int j, int k) {
    const int D = s.level;
    if (((j - D) & 1) == 0) {
        return (j >= -D && j <= k) ? s.fcur[entry(s, j)] : s.fold[entry(s, j)];
    }
    return s.fprev[entry(s, j)];
}

struct Ranges {
    int fmin, fmax, rmin, rmax;
};

// The reached ranges after level l, as the steps leave them (before level
// 0: the initial values).
template <typename Entry>
Ranges ranges_after(const Search<Entry>& s, int l) {
    if (l < 0) return {0, INT32_MIN, s.delta, INT32_MIN};
    return {std::max(-l, -s.n), std::min(l, s.m), std::max(s.delta - l, -s.n),
            std::min(s.delta + l, s.m)};
}

// Replays this level in the exact interleaved order (with store, also
// writing its entries: small levels are computed this way). Returns true,
// with the snake and the steps of the level up to the meeting one, at the
// step where the two searches meet.
template <typename Entry>
bool replay_level(const Search<Entry>& s, bool store, int* x1, int* y1, int* x2, int* y2, int* steps) {
    if (!store) ++fast_search_counts.replays;
    const int D = s.level;
    const int a = s.in.a, b = s.in.b;
    Ranges r = ranges_after(s, D - 1);
    for (int k = -D; k <= D; k += 2) {
        if (-s.n <= k && k <= s.m) {
            int start = forward_start(s, k);
            int x = forward_snake(s, start, k);
            if (store) s.fcur[entry(s, k)] = static_cast<Entry>(x);
            if (k < r.fmin) {
                r.fmin = k;
            } else if (k > r.fmax) {
                r.fmax = k;
            }
            if (r.rmin <= k && k <= r.rmax && x >= reverse_seen(s, k, k)) {
                *x2 = x;
                *y2 = b + (x - a) + k;
                // The snake widened backwards from the start of the step.
                int sx = reverse_snake(s, start, k);
                *x1 = sx;
                *y1 = b + (sx - a) + k;
                *steps = (k + D) / 2 + 1;
                return true;
            }
        }
        const int kr = k + s.delta;
        if (-s.n <= kr && kr <= s.m) {
            int start = reverse_start(s, kr);
            int x = reverse_snake(s, start, kr);
            if (store) s.rcur[entry(s, kr)] = static_cast<Entry>(x);
            if (kr < r.rmin) {
                r.rmin = kr;
            } else if (kr > r.rmax) {
                r.rmax = kr;
            }
            if (r.fmin <= kr && kr <= r.fmax && forward_seen(s, kr, k) >= x) {
                *x1 = x;
                *y1 = b + (x - a) + kr;
                int ex = forward_snake(s, start, kr);
                *x2 = ex;
                *y2 = b + (ex - a) + kr;
                *steps = (k + D) / 2 + 1;
                return true;
            }
        }
    }
    return false;
}

// ------------------------------------------------------------ threads

int team_size() {
    int limit = thread_limit > 0 ? thread_limit : pool_team_size();
    return std::min(limit, POOL_MAX_THREADS);
}

// Bound i of the entries [lo, hi) split into chunks: chunk i covers the
// entries from bound i to bound i + 1.
int chunk_bound(int lo, int hi, int chunks, int i) {
    return lo + static_cast<int>(static_cast<long>(hi - lo) * i / chunks);
}

// Points the search at the pass choices of this thread.
template <typename Entry>
void use_choices(Search<Entry>& s, int thread) {
    s.fchoice = forward_choice[thread].data();
    s.rchoice = reverse_choice[thread].data();
}

std::vector<PassCounts> chunk_counts;

// One level split into chunks.
template <typename Entry>
struct LevelJob {
    const Search<Entry>* search;
    int lo, hi, chunks;
    PassCounts* counts;  // one per chunk
};

template <typename Entry>
int compute_level_chunk(void* context, int i, int thread) {
    const LevelJob<Entry>& job = *static_cast<const LevelJob<Entry>*>(context);
    const int e0 = chunk_bound(job.lo, job.hi, job.chunks, i);
    const int e1 = chunk_bound(job.lo, job.hi, job.chunks, i + 1);
    Search<Entry> s = *job.search;
    use_choices(s, thread);
    return compute_entries(s, e0, e1, e0, e1, &job.counts[i]);
}

// Computes the level's entries [lo, hi), split across the pool when the
// level is large enough.
template <typename Entry>
int compute_level(const Search<Entry>& s, int lo, int hi) {
    const int threads = team_size();
    if (threads > 1 && hi - lo >= threaded_level) {
        const int chunks = std::clamp((hi - lo) / thread_chunk, 1, POOL_MAX_CHUNKS);
        chunk_counts.assign(static_cast<size_t>(chunks), PassCounts());
        LevelJob<Entry> job{&s, lo, hi, chunks, chunk_counts.data()};
        int flags = pool_run(compute_level_chunk<Entry>, &job, job.chunks, threads);
        for (const PassCounts& c : chunk_counts) pass_counts.add(c);
        return flags;
    }
    return compute_entries(s, lo, hi, lo, hi, &pass_counts);
}

constexpr int NOT_FLAGGED = INT32_MAX;
// Chunks of a run per thread: the more there are, the less the last of
// them keeps the others waiting when the machine holds a thread back.
constexpr int CHUNKS_PER_THREAD = 4;

// The levels of a span that one thread computes: the last three, by level
// mod 3, at the entries of the shared buffers. Kept for the run (those of
// 32-bit entries for the pair).
template <typename Entry>
struct SpanBuffers {
    LevelBuffer<Entry> forward[3], reverse[3];
};
template <typename Entry>
SpanBuffers<Entry> span_buffers[POOL_MAX_THREADS];

// The last two levels of each span of a run, as its chunks hand them on:
// [0] the one before the last, [1] the last. Kept for the run.
constexpr int RUN_SPANS = 16;
constexpr int RUN_CHUNKS = 64;
template <typename Entry>
struct SpanEnd {
    LevelBuffer<Entry> forward[2], reverse[2];
};
template <typename Entry>
SpanEnd<Entry> span_ends[RUN_SPANS];

// A run: spans of levels (spans × levels in all, from level first), each
// split into the same chunks of the entries [lo, hi) of the run's last two
// (and widest) levels. Chunk i of span s is item s * chunks + i; it needs
// chunks i - 1, i and i + 1 of the span before it, and no other item, so
// the threads take the items as they become ready and none waits for a
// whole span to end: a thread that the machine holds back delays only the
// items next to its own.
template <typename Entry>
struct RunJob {
    const Search<Entry>* search;
    int first, levels, spans;
    int lo, hi, chunks;
    // Per item: the items before it still to be finished.
    std::atomic<int> waiting[RUN_SPANS * RUN_CHUNKS];
    // The items ready to be computed, in the order they became ready:
    // slot k holds an item once ready_end has passed k (-1 until then).
    std::atomic<int> ready[RUN_SPANS * RUN_CHUNKS];
    alignas(64) std::atomic<int> ready_end{0};
    alignas(64) std::atomic<int> ready_next{0};
    alignas(64) std::atomic<int> finished{0};
    // Moves on when an item becomes ready and when the last is finished;
    // threads with nothing to take sleep on it.
    alignas(64) std::atomic<uint32_t> events{0};
    std::atomic<int> sleepers{0};
    // The first level a test flagged, and the first span in which one did:
    // the items of later spans are only passed on.
    alignas(64) std::atomic<int> flagged_level{NOT_FLAGGED};
    std::atomic<int> flagged_span{NOT_FLAGGED};
    // Per thread, each on a cache line of its own.
    struct alignas(64) ThreadCounts {
        PassCounts counts;
    };
    ThreadCounts counts[POOL_MAX_THREADS];
};

// Wakes the threads that sleep for want of items. The sleeper counts
// itself before it looks at the events a last time, and the waker moves
// the events on before it looks at the count (both sequentially
// consistent), so a wake-up is never lost.
template <typename Entry>
void signal_event(RunJob<Entry>& job) {
    job.events.fetch_add(1);
    if (job.sleepers.load() > 0) job.events.notify_all();
}

template <typename Entry>
void make_ready(RunJob<Entry>& job, int item) {
    const int k = job.ready_end.fetch_add(1, std::memory_order_relaxed);
    job.ready[k].store(item, std::memory_order_release);
    signal_event(job);
}

void lower_to(std::atomic<int>& value, int to) {
    int seen = value.load(std::memory_order_relaxed);
    while (to < seen && !value.compare_exchange_weak(seen, to, std::memory_order_relaxed)) {
    }
}

// Item s * chunks + i of a run: chunk i of span s, that is the stretch
// [e0, e1) of the span's levels, with a margin around it that the later
// levels of the span read, one entry narrower on each side per level (an
// entry reads at most one entry to either side on the level before),
// computed into the thread's own buffers from the last two levels of the
// span before (or, for the first span, the shared buffers). Then the
// stretch of its last two levels is handed on. Returns the first level
// that a test flagged in the stretch (the rest of the span is not
// computed), or NOT_FLAGGED.
template <typename Entry>
int compute_item(RunJob<Entry>& job, int s_index, int i, int thread) {
    const int e0 = chunk_bound(job.lo, job.hi, job.chunks, i);
    const int e1 = chunk_bound(job.lo, job.hi, job.chunks, i + 1);
    const int first = job.first + s_index * job.levels;
    SpanBuffers<Entry>& own = span_buffers<Entry>[thread];
    Entry* fprev;
    Entry* fold;
    Entry* rprev;
    Entry* rold;
    if (s_index == 0) {
        fprev = forward_levels<Entry>[ring(first - 1)].at();
        fold = forward_levels<Entry>[ring(first - 2)].at();
        rprev = reverse_levels<Entry>[ring(first - 1)].at();
        rold = reverse_levels<Entry>[ring(first - 2)].at();
    } else {
        SpanEnd<Entry>& before = span_ends<Entry>[s_index - 1];
        fprev = before.forward[1].at();
        fold = before.forward[0].at();
        rprev = before.reverse[1].at();
        rold = before.reverse[0].at();
    }
    Search<Entry> s = *job.search;
    use_choices(s, thread);
    for (int t = 0; t < job.levels; ++t) {
        const int l = first + t;
        set_level(s, l);
        s.fcur = own.forward[l % 3].at();
        s.rcur = own.reverse[l % 3].at();
        s.fprev = t >= 1 ? own.forward[(l - 1) % 3].at() : fprev;
        s.rprev = t >= 1 ? own.reverse[(l - 1) % 3].at() : rprev;
        s.fold = t >= 2 ? own.forward[(l - 2) % 3].at() : t == 1 ? fprev : fold;
        s.rold = t >= 2 ? own.reverse[(l - 2) % 3].at() : t == 1 ? rprev : rold;
        int lo, hi;
        level_entries(s, &lo, &hi);
        const int margin = job.levels - 1 - t;
        const int c0 = std::max(lo, e0 - margin), c1 = std::min(hi, e1 + margin);
        if (c0 >= c1) continue;
        if (compute_entries(s, c0, c1, e0, e1, &job.counts[thread].counts) != 0) return l;
    }
    // (In a span of one level, the level before the last is the one it
    // started from.)
    SpanEnd<Entry>& end = span_ends<Entry>[s_index];
    for (int j = 0; j < 2; ++j) {
        const int l = first + job.levels - 2 + j;
        set_level(s, l);
        for (bool forward : {true, false}) {
            int lo, hi;
            handed_entries(s, forward, &lo, &hi);
            const int c0 = std::max(lo, e0), c1 = std::min(hi, e1);
            if (c0 >= c1) continue;
            const Entry* from = forward ? (l < first ? fprev : own.forward[l % 3].at())
                                        : (l < first ? rprev : own.reverse[l % 3].at());
            Entry* to = (forward ? end.forward[j] : end.reverse[j]).at();
            std::memcpy(to + c0, from + c0, static_cast<size_t>(c1 - c0) * sizeof(Entry));
        }
    }
    return NOT_FLAGGED;
}

// What each thread of a run does: takes ready items until all are
// finished. An item of a span after one that a test flagged is not
// computed, only passed on, so that the items after it become ready and
// the run ends.
template <typename Entry>
int run_items(void* context, int, int thread) {
    RunJob<Entry>& job = *static_cast<RunJob<Entry>*>(context);
    const int total = job.spans * job.chunks;
    for (;;) {
        const uint32_t events = job.events.load();
        int k = job.ready_next.load(std::memory_order_relaxed);
        if (k >= job.ready_end.load(std::memory_order_acquire)) {
            if (job.finished.load(std::memory_order_acquire) == total) return 0;
            // A short spin, then sleep.
            if (!pool_spin_until([&] { return job.events.load() != events; })) {
                job.sleepers.fetch_add(1);
                job.events.wait(events);
                job.sleepers.fetch_sub(1);
            }
            continue;
        }
        if (!job.ready_next.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) continue;
        int item;
        while ((item = job.ready[k].load(std::memory_order_acquire)) < 0) pool_pause();
        const int s_index = item / job.chunks, i = item % job.chunks;
        if (s_index <= job.flagged_span.load(std::memory_order_relaxed)) {
            const int flagged = compute_item(job, s_index, i, thread);
            if (flagged != NOT_FLAGGED) {
                lower_to(job.flagged_level, flagged);
                lower_to(job.flagged_span, s_index);
            }
        }
        if (s_index + 1 < job.spans) {
            for (int j = std::max(0, i - 1); j <= std::min(job.chunks - 1, i + 1); ++j) {
                const int next = item + job.chunks - i + j;
                if (job.waiting[next].fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    make_ready(job, next);
                }
            }
        }
        if (job.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == total) signal_event(job);
    }
}

// The shape of a run from this level (with entries [lo, hi)) on: spans of
// at most span_levels_most levels, at most RUN_SPANS of them, within the
// box's last level or, after a dropped run, short of the level it
// flagged; none (0 levels) where the level is too small or there is no one
// to share it with.
struct RunShape {
    int levels = 0, spans = 0;
};

RunShape run_shape(int level, int lo, int hi, int last_level, int redo_to) {
    RunShape shape;
    if (team_size() < 2 || hi - lo < span_entries) return shape;
    int room = last_level - level + 1;
    if (redo_to >= level) room = std::min(room, redo_to - level);
    if (room < 2) return shape;
    shape.levels = std::min(span_levels_most, room);
    shape.spans = std::min(RUN_SPANS, room / shape.levels);
    return shape;
}

// Copies the entries of level l from a span's end into the shared buffers
// (once the run is over: the buffer of level l may be one that the run
// started from).
template <typename Entry>
void keep_level(const Search<Entry>& base, int l, LevelBuffer<Entry>& f, LevelBuffer<Entry>& r) {
    Search<Entry> s = base;
    set_level(s, l);
    for (bool forward : {true, false}) {
        int lo, hi;
        handed_entries(s, forward, &lo, &hi);
        if (lo >= hi) continue;
        const size_t bytes = static_cast<size_t>(hi - lo) * sizeof(Entry);
        LevelBuffer<Entry>& to = (forward ? forward_levels<Entry> : reverse_levels<Entry>)[ring(l)];
        cover(to, lo, hi);
        std::memcpy(to.at() + lo, (forward ? f : r).at() + lo, bytes);
    }
}

// The entries of one direction on levels l - 1 and l, which hold those of
// every level of the box before them (see compute_run).
template <typename Entry>
void direction_entries(const Search<Entry>& base, int l, bool forward, int* lo, int* hi) {
    Search<Entry> s = base;
    set_level(s, l);
    handed_entries(s, forward, lo, hi);
    set_level(s, l - 1);
    int before_lo, before_hi;
    handed_entries(s, forward, &before_lo, &before_hi);
    if (before_lo < before_hi) {
        *lo = std::min(*lo, before_lo);
        *hi = std::max(*hi, before_hi);
    }
}

// Computes a run on the pool. Returns the number of its levels that were
// computed in full, now in the shared buffers with the two before them,
// and sets *flagged to the first level that a test flagged (-1: none).
template <typename Entry>
int compute_run(const Search<Entry>& base, int first, RunShape shape, int* flagged) {
    const int threads = team_size();
    // The entries of the run's last two levels, which hold those of every
    // level before them: the first and last diagonals of a level that has
    // reached a side of the box alternate with its parity, so the last
    // level alone can be one entry narrower at either end than the one
    // before it, whose entries the spans still read and hand on.
    const int last_level = first + shape.spans * shape.levels - 1;
    Search<Entry> last = base;
    set_level(last, last_level);
    int lo, hi;
    level_entries(last, &lo, &hi);
    set_level(last, last.level - 1);
    int before_lo, before_hi;
    level_entries(last, &before_lo, &before_hi);
    lo = std::min(lo, before_lo);
    hi = std::max(hi, before_hi);
    // Every chunk at least as wide as the margins, which then reach no
    // further than the chunks next to it.
    const int chunks = std::clamp(std::min((hi - lo) / span_chunk, (hi - lo) / (shape.levels + 1)),
                                  1, std::min(RUN_CHUNKS, threads * CHUNKS_PER_THREAD));
    const int used = std::min(threads, chunks);
    // The buffers of the threads and of the spans' ends, made to hold every
    // entry of the run in their direction here, on the search's thread: the
    // threads of the run allocate nothing.
    for (bool forward : {true, false}) {
        int d_lo, d_hi;
        direction_entries(base, last_level, forward, &d_lo, &d_hi);
        for (int t = 0; t < used; ++t) {
            SpanBuffers<Entry>& own = span_buffers<Entry>[t];
            for (LevelBuffer<Entry>& buffer : forward ? own.forward : own.reverse) {
                cover(buffer, d_lo, d_hi);
            }
        }
        for (int k = 0; k < shape.spans; ++k) {
            SpanEnd<Entry>& end = span_ends<Entry>[k];
            for (LevelBuffer<Entry>& buffer : forward ? end.forward : end.reverse) {
                cover(buffer, d_lo, d_hi);
            }
        }
    }
    auto job = std::make_unique<RunJob<Entry>>();
    job->search = &base;
    job->first = first;
    job->levels = shape.levels;
    job->spans = shape.spans;
    job->lo = lo;
    job->hi = hi;
    job->chunks = chunks;
    const int total = shape.spans * chunks;
    for (int item = 0; item < total; ++item) {
        const int i = item % chunks;
        const int before = item < chunks ? 0 : std::min(chunks - 1, i + 1) - std::max(0, i - 1) + 1;
        job->waiting[item].store(before, std::memory_order_relaxed);
        job->ready[item].store(-1, std::memory_order_relaxed);
    }
    for (int i = 0; i < chunks; ++i) make_ready(*job, i);
    pool_run(run_items<Entry>, job.get(), used, used);
    for (int t = 0; t < used; ++t) pass_counts.add(job->counts[t].counts);

    const int flagged_span = job->flagged_span.load();
    *flagged = job->flagged_level.load() == NOT_FLAGGED ? -1 : job->flagged_level.load();
    // The spans before the first flagged one are whole: their last two
    // levels go to the shared buffers.
    const int whole = std::min(flagged_span, shape.spans);
    if (whole > 0) {
        const int end = first + whole * shape.levels;
        SpanEnd<Entry>& last_end = span_ends<Entry>[whole - 1];
        keep_level(base, end - 2, last_end.forward[0], last_end.reverse[0]);
        keep_level(base, end - 1, last_end.forward[1], last_end.reverse[1]);
    }
    return whole * shape.levels;
}

void count_steps(int64_t steps) {
    int64_t total = search_break_counter + steps;
    while (total > BREAK_CHECK_STEPS) {
        dos_break_check();
        show_search_progress();
        total -= BREAK_CHECK_STEPS + 1;
    }
    fast_search_counts.steps += steps;
    search_break_counter = static_cast<int16_t>(total);
}

// What levels 0 to levels - 1 of an n-by-m box cost: the diagonals inside
// the box, about min(l, n) / 2 + min(l, m) / 2 + 1 at level l, in both
// directions (a narrow box has few however many steps it counts).
int64_t levels_cost(int64_t n, int64_t m, int64_t levels) {
    auto below = [&](int64_t side) {  // the sum of min(l, side), l < levels
        const int64_t t = levels - 1;
        return t <= side ? t * (t + 1) / 2 : side * (side + 1) / 2 + (t - side) * side;
    };
    return below(n) + below(m) + 2 * levels;
}

// The cost (as levels_cost counts it) that the search of the box is
// expected to take in all, from how far its two searches have come by
// level l (in the shared buffers): the largest (x - a) + (y - b) of a
// forward entry and the same from the end corner of a reverse entry grow
// about as fast from level to level, and the searches meet once together
// they span the box. Without snakes each grows by exactly one per level;
// where the snakes have added less than a 16th to that, the searches may
// be passing a long insertion or deletion, after which anything can
// follow: no expectation then (0).
template <typename Entry>
int64_t expected_cost(const Search<Entry>& base, int l) {
    Search<Entry> s = base;
    set_level(s, l);
    const Entry* f = forward_levels<Entry>[ring(l)].at();
    const Entry* r = reverse_levels<Entry>[ring(l)].at();
    int64_t forward = 0, reverse = 0;
    for (int k = s.kf_lo; k <= s.kf_hi; k += 2) {
        const int x = std::clamp(static_cast<int>(f[entry(s, k)]) - s.in.a, std::max(0, -k), std::min(s.n, s.m - k));
        forward = std::max<int64_t>(forward, 2 * x + k);
    }
    for (int k = s.kr_lo; k <= s.kr_hi; k += 2) {
        const int x = std::clamp(static_cast<int>(r[entry(s, k)]) - s.in.a, std::max(0, -k), std::min(s.n, s.m - k));
        reverse = std::max<int64_t>(reverse, s.n + s.m - 2 * x - k);
    }
    if (forward + reverse - 2 * int64_t{l} < int64_t{l + 1} / 16) return 0;
    const int64_t span = std::max<int64_t>(1, forward + reverse);
    const int64_t levels = std::min<int64_t>(int64_t{l + 1} * (s.n + s.m) / span, s.n + s.m);
    return levels_cost(s.n, s.m, levels);
}

// What a level of the greedy search costs besides its diagonals (setting
// it up, handing it on), in greedy steps, where its steps are weighed
// against the rows: it counts in small boxes, whose levels are short.
constexpr int64_t LEVEL_STEPS = 50;

// How many times the rows' cost the greedy steps of a box whose meeting
// level is known must come to for the rows to take it at once: the
// greedy steps counted are the fewest it can take, the rows' cost holds
// for boxes of every size only roughly (their small boxes run slower a
// word).
constexpr int64_t ROWS_AT_ONCE = 2;

// How much longer than the rows the rest of a box's steps must be
// expected to take for the box to go to the rows: the expectation and the
// rows' speed are estimates.
constexpr double ROWS_MARGIN = 1.25;

// The most that the rows may hold at once in the search of a wide pair
// (which itself holds about three times the bytes of the pair): a box
// whose rows would need more stays with the greedy search, and two boxes
// that together would are searched by the rows one after the other.
constexpr int64_t ROWS_WIDE_MEMORY = int64_t{32} << 20;
int64_t rows_wide_memory = ROWS_WIDE_MEMORY;

// The highest level the budget lets the search of an n-by-m box reach,
// where it ends the box's search (else INT32_MAX).
int rows_most_level(int n, int m) {
    const int last_level = std::max(n, m) + 1;
    const int top_level = search_level_budget();
    return top_level < last_level ? top_level : INT32_MAX;
}

// Whether the rows may hold this many bytes: always in a pair within
// 32,700 bytes, where the boxes are small; in a wide pair up to the cap.
template <typename Entry>
bool rows_fit(int64_t bytes) {
    return narrow_entries<Entry> || bytes <= rows_wide_memory;
}

// Where byte 0 of each file is found: the copies have slack before it.
template <typename Entry>
constexpr size_t copy_pad = narrow_entries<Entry> ? BYTE_PAD : 0;

template <typename Entry>
void make_padded_copies() {
    if constexpr (narrow_entries<Entry>) {
        if (!copies) {
            copies.reset(static_cast<uint8_t*>(std::calloc(2, COPY_BYTES)));
            if (!copies) throw std::bad_alloc();
        }
        bytes1 = copies.get();
        bytes2 = copies.get() + COPY_BYTES;
        std::memcpy(bytes1 + BYTE_PAD, image1.bytes.data(), static_cast<size_t>(count1) + 1);
        std::memcpy(bytes2 + BYTE_PAD, image2.bytes.data(), static_cast<size_t>(count2) + 1);
    } else {
        // The 32-bit passes read only inside the box: the images serve.
        bytes1 = image1.bytes.data();
        bytes2 = image2.bytes.data();
    }
}

// The search of one box over the padded copies of the images. Where the
// rows are to finish it and rows_wanted is given, it is left to the
// caller: *rows_wanted is then the steps counted for the box so far (else
// -1). meets_by, where known (else -1), is the most level at which the
// search can meet; *met_level, where given, is set to the level at which
// it met (-1 where it was cut short, found no meeting or was left to the
// rows).
template <typename Entry>
void middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2,
                  int64_t* rows_wanted = nullptr, bool rows_allowed = true, int meets_by = -1,
                  int* met_level = nullptr) {
    if (met_level) *met_level = -1;
    const int n = c - a;
    const int m = d - b;
    const int last_level = std::max(n, m) + 1;
    // Where the budget ends the search of the box, when it does.
    const int top_level = std::min(last_level, search_level_budget());
    // The steps the budget leaves the box, where it ends its search: the
    // rows may take the box only if the steps spent and the rows' cost fit,
    // and they give it up where it meets above the budget (it is then cut
    // short as the greedy search cuts it).
    const int most_level = rows_most_level(n, m);
    const int64_t budget_steps = top_level < last_level
                                     ? (int64_t{top_level} + 1) * (int64_t{top_level} + 2) / 2
                                     : INT64_MAX;
    int64_t steps_spent = 0;
    auto rows_in_budget = [&] {
        return budget_steps == INT64_MAX || steps_spent + rows_search_cost(n, m) <= budget_steps;
    };
    // Where the greedy steps of the box come to cost more than its distance
    // rows, the rows finish it (at once where they are always used).
    const int64_t rows_budget =
        !rows_allowed || n == 0 || m == 0 || !rows_fit<Entry>(rows_search_memory(n, m, 1)) ||
                !rows_in_budget()
            ? INT64_MAX
            : rows_search_budget(n, m);
    if (rows_wanted) *rows_wanted = -1;
    auto rows_finish = [&] {
        if (!rows_in_budget()) return false;
        if (rows_wanted) {
            *rows_wanted = steps_spent;
            return true;
        }
        if (!rows_middle_snake(a, b, c, d, x1, y1, x2, y2, steps_spent, count_steps, most_level))
            return false;
        if (met_level) *met_level = last_search_level;
        return true;
    };
    if (rows_budget == 0 && rows_finish()) return;
    // Where the level at which the box meets is known, and its greedy steps
    // would cost over ROWS_AT_ONCE times the rows even as cheap as on
    // unrelated bytes, the rows take it at once, without the greedy steps
    // it would otherwise spend before it is weighed.
    if (meets_by >= 0 && rows_budget < INT64_MAX &&
        levels_cost(n, m, meets_by + 1) + LEVEL_STEPS * (meets_by + 1) >
            ROWS_AT_ONCE * rows_budget &&
        rows_finish()) {
        return;
    }
    if (n == 0 || m == 0 || n + m < SMALL_BOX) {
        find_middle_snake(a, b, c, d, x1, y1, x2, y2);
        return;
    }

    Search<Entry> s;
    s.in = {bytes1 + copy_pad<Entry>, bytes2 + copy_pad<Entry>, a, b, c, d};
    if constexpr (!narrow_entries<Entry>) {
        s.in.read4_end1 = static_cast<int>(image1.bytes.size()) - 4;
        s.in.read4_end2 = static_cast<int>(image2.bytes.size()) - 4;
    }
    s.n = n;
    s.m = m;
    s.delta = m - n;
    s.base = entry_base<Entry>();
    if constexpr (narrow_entries<Entry>) {
        for (int i = 0; i < 3; ++i) {
            cover(forward_levels<Entry>[i], 0, 0);
            cover(reverse_levels<Entry>[i], 0, 0);
        }
    }
    long entries_before[2] = {0, 0};
    if (narrow_entries<Entry> && search_path == FAST_AUTO) {
        const size_t segments = LEVEL_ENTRIES / SEGMENT + 1;
        for (int t = 0; t < team_size(); ++t) {
            forward_choice[t].assign(segments, box_start_choice);
            reverse_choice[t].assign(segments, box_start_choice);
        }
        use_choices(s, 0);
        for (int path : {FAST_PORTABLE, FAST_AVX2}) entries_before[path] = pass_counts.entries[path];
    }
    // Once the box is searched: the pass that computed most of it.
    auto note_choice = [&] {
        if (!narrow_entries<Entry> || search_path != FAST_AUTO) return;
        long portable = pass_counts.entries[FAST_PORTABLE] - entries_before[FAST_PORTABLE];
        long avx2 = pass_counts.entries[FAST_AVX2] - entries_before[FAST_AVX2];
        if (portable + avx2 > 0) box_start_choice = portable > avx2 ? PROBE_LEVELS : 0;
    };
    // The seeds, in the buffers of level -1.
    s.level = 0;
    const int forward_seed = entry(s, 1), reverse_seed = entry(s, s.delta + 1);
    if constexpr (!narrow_entries<Entry>) {
        cover(forward_levels<Entry>[ring(-1)], forward_seed, forward_seed + 1);
        cover(reverse_levels<Entry>[ring(-1)], reverse_seed, reverse_seed + 1);
    }
    forward_levels<Entry>[ring(-1)].at()[forward_seed] = static_cast<Entry>(a - 1);
    reverse_levels<Entry>[ring(-1)].at()[reverse_seed] = static_cast<Entry>(c);

    // Set once a forward position has passed 16 bits: from then on the
    // box goes on step by step, with the wrapped entries the step-by-step
    // search stores (the passes assume positions that did not wrap).
    bool stepwise = false;
    // After a run that a test flagged: the level it flagged, which the
    // levels before it reach in shorter runs.
    int redo_to = -1;
    // Whether the pool took part: it can rest once the box is searched.
    bool pool_used = false;
    // From a 16th of the budget on, and again each time the steps spent
    // have doubled (each level counting LEVEL_STEPS more), the box goes to
    // the rows if the rest of its steps are expected to take a quarter
    // longer than the rows (the time per diagonal so far, as a step costs
    // more where the snakes are long, times the diagonals expected), or,
    // where there is no expectation, once it has taken as long as the rows
    // would. (Before that the expectation can be far off: a block moved by
    // a few thousand bytes leaves the searches without snakes for as many
    // levels, then lets them meet at once.)
    bool rows_tried = rows_budget == 0;  // (tried at once above)
    // Whether the rest of the box's steps are sure to take no longer than
    // the rows, at the time per diagonal so far: the box meets by the level
    // that a bound on its distance gives (worked out at the first weighing
    // that would hand the box to the rows; the fronts of a box whose bytes
    // are alike but for a block moved far look like those of unrelated
    // bytes until they meet).
    int meeting_bound = meets_by;
    auto meets_soon = [&](int level, double spent, double rows_time) {
        if (meeting_bound < 0) {
            const int64_t bound =
                distance_bound(image1.bytes.data() + a + 1, n, image2.bytes.data() + b + 1, m);
            meeting_bound = static_cast<int>(std::min<int64_t>((bound + 1) / 2, last_level));
        }
        const double rest = spent * static_cast<double>(levels_cost(n, m, meeting_bound + 1)) /
                                static_cast<double>(levels_cost(n, m, level)) -
                            spent;
        return rest <= rows_time;
    };
    int64_t next_check = rows_budget / 16;
    const auto box_start = rows_budget < INT64_MAX ? std::chrono::steady_clock::now()
                                                   : std::chrono::steady_clock::time_point();
    for (int level = 0; level <= top_level; ++level) {
        const int64_t weighed = steps_spent + LEVEL_STEPS * level;
        if (!rows_tried && level > 0 && weighed > next_check) {
            next_check = 2 * weighed;
            const double spent =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - box_start).count();
            const int64_t cost =
                meets_by >= 0 ? levels_cost(n, m, meets_by + 1) : expected_cost(s, level - 1);
            const double expected =
                spent * static_cast<double>(cost) / static_cast<double>(levels_cost(n, m, level));
            const double rows_time = rows_search_expected_seconds(n, m);
            if ((cost == 0 ? spent > rows_time : expected - spent > ROWS_MARGIN * rows_time) &&
                !meets_soon(level, spent, rows_time)) {
                rows_tried = true;
                if (rows_finish()) {
                    if (pool_used && !rows_wanted) pool_rest();
                    return;
                }
            }
        }
        set_level(s, level);
        use_shared_buffers(s);
        int lo, hi;
        level_entries(s, &lo, &hi);
        const RunShape shape =
            stepwise ? RunShape() : run_shape(level, lo, hi, top_level, redo_to);
        if (shape.spans > 0) {
            pool_used = true;
            int flagged;
            const int whole = compute_run(s, level, shape, &flagged);
            for (int l = level; l < level + whole; ++l) {
                count_steps(l + 1);
                steps_spent += l + 1;
            }
            if (flagged >= 0) redo_to = flagged;
            level += whole - 1;
            continue;
        }
        if constexpr (!narrow_entries<Entry>) {
            // The buffers of this level, which held level - 3, made to
            // hold its entries.
            for (bool forward : {true, false}) {
                int d_lo, d_hi;
                handed_entries(s, forward, &d_lo, &d_hi);
                cover((forward ? forward_levels<Entry> : reverse_levels<Entry>)[ring(level)], d_lo,
                      d_hi);
            }
            use_shared_buffers(s);
        }
        // The break checks come on the same steps as in the step-by-step
        // search: on the level where the searches meet, only the steps up
        // to the meeting one count.
        int steps = level + 1;
        bool met;
        if (stepwise || hi - lo < SMALL_LEVEL) {
            // Too few diagonals for the passes to pay: step by step.
            met = replay_level(s, true, x1, y1, x2, y2, &steps);
        } else {
            int flags = compute_level(s, lo, hi);
            if (flags & 2) {
                // A position beyond 16 bits, on a diagonal that the box cuts
                // off: this level again step by step (its tests see the
                // position before it is cut to 16 bits), and so on.
                stepwise = true;
                met = replay_level(s, true, x1, y1, x2, y2, &steps);
            } else {
                met = (flags & 1) && replay_level(s, false, x1, y1, x2, y2, &steps);
            }
        }
        count_steps(steps);
        steps_spent += steps;
        if (met) {
            last_search_level = level;
            if (met_level) *met_level = level;
            note_choice();
            if (pool_used) pool_rest();
            return;
        }
    }
    note_choice();
    if (pool_used) pool_rest();

    if (top_level < last_level) {
        // Over the budget: split where the search got furthest, as the
        // step-by-step search does, from the entries of the last level.
        const Entry* forward = forward_levels<Entry>[ring(top_level)].at();
        const Entry* reverse = reverse_levels<Entry>[ring(top_level)].at();
        cut_point(
            SearchBox{a, b, c, d}, top_level, [&](int k) { return forward[entry(s, k)]; },
            [&](int k) { return reverse[entry(s, k)]; }, x1, y1);
        *x2 = *x1;
        *y2 = *y1;
        last_search_level = top_level;
        note_search_cut();
        return;
    }

    *x1 = *x2 = (a + c) / 2;
    *y1 = *y2 = (b + d) / 2;
    last_search_level = -1;
}

// The bytes that the buffers of 32-bit entries hold: the level buffers,
// the threads' own and the spans' ends.
size_t greedy_wide_bytes() {
    size_t entries = 0;
    auto add = [&](const LevelBuffer<int32_t>& buffer) { entries += buffer.entries.capacity(); };
    for (int i = 0; i < 3; ++i) {
        add(forward_levels<int32_t>[i]);
        add(reverse_levels<int32_t>[i]);
    }
    for (const SpanBuffers<int32_t>& own : span_buffers<int32_t>) {
        for (int i = 0; i < 3; ++i) {
            add(own.forward[i]);
            add(own.reverse[i]);
        }
    }
    for (const SpanEnd<int32_t>& end : span_ends<int32_t>) {
        for (int j = 0; j < 2; ++j) {
            add(end.forward[j]);
            add(end.reverse[j]);
        }
    }
    return entries * sizeof(int32_t);
}

void release_greedy_wide_buffers() {
    for (int i = 0; i < 3; ++i) {
        forward_levels<int32_t>[i] = LevelBuffer<int32_t>();
        reverse_levels<int32_t>[i] = LevelBuffer<int32_t>();
    }
    for (SpanBuffers<int32_t>& own : span_buffers<int32_t>) own = SpanBuffers<int32_t>();
    for (SpanEnd<int32_t>& end : span_ends<int32_t>) end = SpanEnd<int32_t>();
}

// A box and its middle snake.
struct BoxSnake {
    int a, b, c, d;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The most level at which the box's search can meet, where it is known
    // (else -1), and the level at which it met (-1: not known).
    int meets_by = -1;
    int level = -1;
};

// The middle snakes of one box, or of the two halves that a snake leaves:
// each box is searched step by step first; where both go to the rows, the
// rows find their snakes at once (sibling boxes share the threads).
template <typename Entry>
void find_snakes(BoxSnake* boxes, int count) {
    RowsBox rows[ROWS_MOST_BOXES];
    BoxSnake* rows_of[ROWS_MOST_BOXES];
    int wanted = 0;
    for (int i = 0; i < count; ++i) {
        BoxSnake& box = boxes[i];
        int64_t counted;
        middle_snake<Entry>(box.a, box.b, box.c, box.d, &box.x1, &box.y1, &box.x2, &box.y2, &counted,
                            true, box.meets_by, &box.level);
        if (counted >= 0) {
            rows[wanted] = RowsBox{box.a, box.b, box.c, box.d, counted,
                                   rows_most_level(box.c - box.a, box.d - box.b)};
            rows_of[wanted++] = &box;
        }
    }
    if (wanted == 0) return;
    if constexpr (!narrow_entries<Entry>) {
        // The greedy search of a box left to the rows grew the buffers to
        // its levels: the rows need none of that, and the boxes after this
        // one (its parts) need less, so it is given back before the rows
        // start, and the later boxes grow the buffers again only as far as
        // they reach. (The 16-bit buffers are small and kept.)
        release_greedy_wide_buffers();
        fast_search_counts.greedy_bytes_at_rows =
            std::max(fast_search_counts.greedy_bytes_at_rows, greedy_wide_bytes());
    }
    auto memory = [&](const RowsBox& r) { return rows_search_memory(r.c - r.a, r.d - r.b, 2); };
    // In a wide pair two boxes that hold more than an eighth of the cap
    // together are searched one after the other: each is then wide enough
    // for the threads on its own, and the second reuses what the first
    // held.
    const int64_t together = wanted == 2 ? memory(rows[0]) + memory(rows[1]) : 0;
    if (wanted == 2 && (!rows_fit<Entry>(together) ||
                        (!narrow_entries<Entry> && together > rows_wide_memory / 8))) {
        rows_middle_snakes(rows, 1, count_steps);
        rows_middle_snakes(rows + 1, 1, count_steps);
    } else {
        rows_middle_snakes(rows, wanted, count_steps);
    }
    // The greedy search of the boxes after these comes next, for a while:
    // the workers rest but one, which takes the next job up at once and
    // wakes the others for it.
    pool_rest_but_one();
    for (int i = 0; i < wanted; ++i) {
        BoxSnake& box = *rows_of[i];
        if (rows[i].met) {
            box.level = rows[i].level;
            box.x1 = rows[i].x1;
            box.y1 = rows[i].y1;
            box.x2 = rows[i].x2;
            box.y2 = rows[i].y2;
        } else if (rows[i].level > rows[i].most_level) {
            // Over the budget: the greedy search cuts the box short.
            middle_snake<Entry>(box.a, box.b, box.c, box.d, &box.x1, &box.y1, &box.x2, &box.y2,
                                nullptr, false, box.meets_by, &box.level);
        } else {
            // Ruled out (see engine/rows_search.cpp); should it happen, the
            // step-by-step search finds the snake, and the box's steps are
            // counted once more.
            find_middle_snake(box.a, box.b, box.c, box.d, &box.x1, &box.y1, &box.x2, &box.y2);
        }
    }
}

// Hands on the snakes of a box whose middle snake is known, in position
// order: those of the part before it, the snake, those of the part after.
// The parts still to do are kept on a stack of their own rather than in
// nested calls: a pair cut short by the budget can split a box near one
// end thousands of times over, deeper than the call stack goes.
template <typename Entry>
void bisect_known(const BoxSnake& whole) {
    // A box to split, or (snake_only) a snake to hand on.
    struct Pending {
        BoxSnake box;
        bool snake_only;
    };
    std::vector<Pending> pending{{whole, false}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        const BoxSnake& box = next.box;
        if (next.snake_only || (box.x1 == box.a && box.y1 == box.b) ||
            (box.x2 == box.c && box.y2 == box.d)) {
            snake_receiver(box.x1 + 1, box.y1 + 1, box.x2 - box.x1);
            continue;
        }
        // (The snake lies inside the box, so neither half is empty.)
        // A search that meets at level D finds a shortest edit script of 2D - 1
        // or 2D steps whose halves, each reached by the search in at most D
        // steps, are shortest for the halves of the box: the search of each
        // half meets by level (D + 1) / 2.
        const int meets_by = box.level >= 0 ? (box.level + 1) / 2 : -1;
        BoxSnake halves[2] = {{box.a, box.b, box.x1, box.y1, 0, 0, 0, 0, meets_by},
                              {box.x2, box.y2, box.c, box.d, 0, 0, 0, 0, meets_by}};
        find_snakes<Entry>(halves, 2);
        // Taken off in the reverse order: the part before, the snake, the
        // part after.
        pending.push_back({halves[1], false});
        pending.push_back({box, true});
        pending.push_back({halves[0], false});
    }
}

template <typename Entry>
void fast_bisect_box(int a, int b, int c, int d) {
    if (c < a || d < b) return;
    BoxSnake box{a, b, c, d};
    find_snakes<Entry>(&box, 1);
    bisect_known<Entry>(box);
}

}  // namespace

int fast_search_best_path() { return cpu_best_path(); }

bool fast_search_set_path(int path) {
    if (path < FAST_AUTO || path > cpu_best_path()) return false;
    chosen_path = path;
    return true;
}

bool fast_search_set_permutes(int mode) {
    permutes_mode = mode;
    return fast_avx2_can_permute();
}

void fast_search_set_threads(int threads) { thread_limit = threads; }

void fast_search_set_threaded_level(int entries, int chunk) {
    span_entries = entries > 0 ? entries : SPAN_ENTRIES;
    span_chunk = chunk > 0 ? chunk : SPAN_CHUNK;
    threaded_level = entries > 0 ? entries : THREADED_LEVEL;
    thread_chunk = chunk > 0 ? chunk : THREAD_CHUNK;
}

void fast_search_set_span_levels(int levels) {
    span_levels_most = levels > 0 ? levels : SPAN_LEVELS;
}

void fast_search_set_rows_memory(int64_t bytes) {
    rows_wide_memory = bytes > 0 ? bytes : ROWS_WIDE_MEMORY;
}

int fast_search_team_size() { return pool_team_size(); }

int fast_search_threads() { return team_size(); }

namespace {

void publish_counts() {
    for (int path : {FAST_PORTABLE, FAST_AVX2}) {
        fast_search_counts.entries[path] += pass_counts.entries[path];
    }
    fast_search_counts.slow_lanes += pass_counts.slow;
    pass_counts = PassCounts();
}

}  // namespace

void fast_find_middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2) {
    select_passes();
    box_start_choice = 0;
    if (wide_pair()) {
        make_padded_copies<int32_t>();
        middle_snake<int32_t>(a, b, c, d, x1, y1, x2, y2);
    } else {
        make_padded_copies<int16_t>();
        middle_snake<int16_t>(a, b, c, d, x1, y1, x2, y2);
    }
    publish_counts();
}

void fast_bisect(int a, int b, int c, int d) {
    select_passes();
    box_start_choice = 0;
    if (wide_pair()) {
        make_padded_copies<int32_t>();
        fast_bisect_box<int32_t>(a, b, c, d);
    } else {
        make_padded_copies<int16_t>();
        fast_bisect_box<int16_t>(a, b, c, d);
    }
    publish_counts();
}

void fast_search_set_buffer_limit(size_t bytes) { buffer_limit = bytes; }

size_t fast_search_wide_buffer_bytes() { return greedy_wide_bytes(); }

void release_wide_search_state() {
    release_greedy_wide_buffers();
    rows_search_release();
}
