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
// the buffers of levels D - 1 and D - 2 stay as they were. Values are absolute positions
// in 16 bits, as in the step-by-step search; should a forward position ever
// not fit 16 bits, the rest of the box is searched step by step.
//
// Which pass computes a stretch of diagonals (the portable one or AVX2)
// changes nothing in the entries, only the time: it is chosen per segment
// from what the AVX2 pass did there before. The break checks come on the
// same steps as in the step-by-step search, from the search's own thread,
// between levels. Large levels are split across the pool (engine/pool.h).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine.h"
#include "engine/fast_search.h"
#include "engine/pool.h"
#include "platform/platform.h"

FastSearchCounts fast_search_counts;

namespace {

constexpr int BREAK_CHECK_STEPS = 5000;
// Boxes whose sides add up to less than this are searched step by step: the
// level machinery does not pay for them.
constexpr int SMALL_BOX = 64;
// Levels spanning fewer buffer entries than this are computed step by step.
constexpr int SMALL_LEVEL = 48;
// A level is split across threads only when it spans at least this many
// buffer entries, into chunks of at least THREAD_CHUNK of them, one thread
// per chunk. Smaller chunks cost more in handing out and waiting than
// their threads gain (measured on the unrelated pair of the benchmark).
constexpr int THREADED_LEVEL = 8192;
int threaded_level = THREADED_LEVEL;
constexpr int THREAD_CHUNK = 4096;
int thread_chunk = THREAD_CHUNK;
// The pass of each direction is chosen per segment of this many entries
// (the same diagonals in every level of a box), from what the AVX2 pass
// did there when it last ran: where more than SLOW_SIXTEENTHS sixteenths
// of its lanes were finished one by one, the portable pass takes the
// segment for the next PROBE_LEVELS levels, after which the AVX2 pass runs
// there once more to look again. Thread chunks begin on segment bounds,
// so a segment's state belongs to one thread in a level.
constexpr int SEGMENT = 1024;
constexpr int SLOW_SIXTEENTHS = 13;
constexpr int PROBE_LEVELS = 32;
// Entries computed and tested together: six level buffers' worth of them
// stay in the first-level cache.
constexpr int CACHE_BLOCK = 2048;
// Slack after each buffer and around each byte copy, for vector loads,
// gathers and word reads.
constexpr size_t PAD = 32;
// Diagonal k (-MAX_FILE_BYTES <= k <= MAX_FILE_BYTES) is kept at entry
// (k + ENTRY_BASE) / 2 of a level buffer, which has LEVEL_ENTRIES entries:
// the highest one in use, slack for the passes and PAD.
constexpr int ENTRY_BASE = MAX_FILE_BYTES + 2;
constexpr size_t LEVEL_ENTRIES = MAX_FILE_BYTES + 4 + PAD;
// Slack around each byte copy: a portable pass step reads at x + 1 and
// y + 1 (or x and y) for any x that a 16-bit entry gives, plus one, and a
// y at most 32,700 away from it, before it looks at the bounds.
constexpr size_t BYTE_PAD = 65536 + 64;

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

// The first byte pair of a snake is compared before its bounds, as most
// snakes end there. A step may lie beyond the box on the diagonals that
// the box cuts off, but never beyond what 16-bit entries can hold: the
// copies have BYTE_PAD bytes on either side, so such a read stays inside
// them, and the step then fails its bounds, whatever the bytes read.
int forward_portable(const FastPassInput& in, const int16_t* __restrict prev,
                     int16_t* __restrict out, int count, int offset, int*) {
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
        if (one[x + 1] == two[y + 1]) {
            int limit = std::min(c - x, d - y);
            if (limit > 0) x += equal_run_up(one + x + 1, two + y + 1, limit);
        }
        over |= x > INT16_MAX;
        out[j] = static_cast<int16_t>(x);
    }
    return over;
}

void reverse_portable(const FastPassInput& in, const int16_t* __restrict prev,
                      int16_t* __restrict out, int count, int offset, int*) {
    const uint8_t* __restrict one = in.one;
    const uint8_t* __restrict two = in.two;
    const int a = in.a, b = in.b;
    int left = prev[0] - 1;
    for (int j = 0; j < count; ++j) {
        int right = prev[j + 1];
        int x = right < left ? right : left;
        left = right - 1;
        int y = x + offset + 2 * j;
        if (one[x] == two[y]) {
            int limit = std::min(x - a, y - b);
            if (limit > 0) x -= equal_run_down(one + x, two + y, limit);
        }
        out[j] = static_cast<int16_t>(x);
    }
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
// The level buffers: every entry a search reads was written before in the
// same box (the seeds, or the level before), so growing them clears
// nothing.
DiagonalVector forward_levels[3], reverse_levels[3];
// Per segment and direction: 0 when the AVX2 pass runs there next, else
// the levels the portable pass still takes it for.
std::vector<uint8_t> forward_choice, reverse_choice;
// Where a box starts: the boxes of one search are alike, so each starts
// with the pass that computed most of the box before it.
uint8_t box_start_choice = 0;

// The box being searched and the level being computed.
struct Search {
    FastPassInput in;
    int n, m, delta;
    int level;
    int16_t* fcur;   // forward entries of this level
    int16_t* fprev;  // of the level before
    int16_t* fold;   // of the level before that
    int16_t* rcur;
    int16_t* rprev;
    int16_t* rold;
    int kf_lo, kf_hi;  // forward diagonals of this level
    int kr_lo, kr_hi;  // reverse diagonals of this level
};

inline int entry(const Search&, int k) { return (k + ENTRY_BASE) >> 1; }

// The forward diagonals of level l (parity l, inside -n..m); empty below 0.
void forward_range(const Search& s, int l, int* lo, int* hi) {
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
void reverse_range(const Search& s, int l, int* lo, int* hi) {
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
int forward_start(const Search& s, int k) {
    const int D = s.level;
    if (k == -D || k == -s.n) return s.fprev[entry(s, k + 1)] + 1;
    if (k == D || k == s.m) return s.fprev[entry(s, k - 1)];
    int right = s.fprev[entry(s, k + 1)];
    int left = s.fprev[entry(s, k - 1)];
    return right >= left ? right + 1 : left;
}

int reverse_start(const Search& s, int kr) {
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
// no snake: there are no bytes to compare there.
int forward_snake(const Search& s, int x, int k) {
    int y = s.in.b + (x - s.in.a) + k;
    if (x < s.in.a || y < s.in.b) return x;
    int limit = std::min(s.in.c - x, s.in.d - y);
    if (limit <= 0) return x;
    return x + equal_run_up(s.in.one + x + 1, s.in.two + y + 1, limit);
}

int reverse_snake(const Search& s, int x, int kr) {
    int y = s.in.b + (x - s.in.a) + kr;
    if (x > s.in.c || y > s.in.d) return x;
    int limit = std::min(x - s.in.a, y - s.in.b);
    if (limit <= 0) return x;
    return x - equal_run_down(s.in.one + x, s.in.two + y, limit);
}

// Any x >= the reverse entry over the common diagonals of the two buffers
// (forward level lf, reverse level lr) inside the entries [i0, i1).
bool may_overlap(const Search& s, const int16_t* fb, int lf, const int16_t* rb, int lr, int i0,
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
    for (; i + 8 <= e1; i += 8) {
        __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fb + i));
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + i));
        if (_mm_movemask_epi8(_mm_cmpgt_epi16(r, f)) != 0xFFFF) return true;
    }
#endif
    int hit = 0;
    for (; i < e1; ++i) hit |= fb[i] >= rb[i];
    return hit != 0;
}

// Runs the forward (or reverse) pass over the interior diagonals first,
// first + 2, ..., last, a segment at a time where the path is chosen from
// the data. Returns 1 when a forward position did not fit 16 bits.
int run_pass(const Search& s, bool forward, int first, int last, PassCounts* counts) {
    const int16_t* prev = forward ? s.fprev : s.rprev;
    int16_t* cur = forward ? s.fcur : s.rcur;
    int over = 0;
    if (search_path != FAST_AUTO) {
        int count = (last - first) / 2 + 1;
        int slow = 0;
        const int offset = s.in.b - s.in.a + first;
        if (forward) {
            over = (search_path == FAST_AVX2 ? fast_forward_avx2 : forward_portable)(
                s.in, prev + entry(s, first - 1), cur + entry(s, first), count, offset, &slow);
        } else {
            (search_path == FAST_AVX2 ? fast_reverse_avx2 : reverse_portable)(
                s.in, prev + entry(s, first - 1), cur + entry(s, first), count, offset, &slow);
        }
        counts->entries[search_path] += count;
        counts->slow += slow;
        return over;
    }
    uint8_t* choice = forward ? forward_choice.data() : reverse_choice.data();
    for (int k = first; k <= last;) {
        const int e = entry(s, k);
        const int segment = e / SEGMENT;
        const int count = std::min((last - k) / 2 + 1, (segment + 1) * SEGMENT - e);
        const int offset = s.in.b - s.in.a + k;
        int slow = 0;
        const bool avx2 = choice[segment] == 0;
        if (forward) {
            over |= (avx2 ? fast_forward_avx2 : forward_portable)(
                s.in, prev + entry(s, k - 1), cur + e, count, offset, &slow);
        } else {
            (avx2 ? fast_reverse_avx2 : reverse_portable)(s.in, prev + entry(s, k - 1), cur + e,
                                                          count, offset, &slow);
        }
        if (avx2) {
            if (slow * 16 > count * SLOW_SIXTEENTHS) choice[segment] = PROBE_LEVELS;
        } else {
            --choice[segment];
        }
        counts->entries[avx2 ? FAST_AVX2 : FAST_PORTABLE] += count;
        counts->slow += slow;
        k += 2 * count;
    }
    return over;
}

// Computes the entries [i0, i1) of this level in both directions and tests
// them for a possible overlap. Bit 0 of the result: an overlap may have
// happened; bit 1: a forward position did not fit 16 bits.
int compute_block(const Search& s, int i0, int i1, PassCounts* counts) {
    const int D = s.level;
    int over = 0;

    // Forward: diagonal k = 2i - n - 2 + parity at entry i.
    {
        const int parity = (D + ENTRY_BASE) & 1;
        int first = std::max(s.kf_lo, 2 * i0 - ENTRY_BASE + parity);
        int last = std::min(s.kf_hi, 2 * (i1 - 1) - ENTRY_BASE + parity);
        if (first <= last) {
            if (first == -D || first == -s.n) {
                int x = forward_snake(s, forward_start(s, first), first);
                over |= x > INT16_MAX;
                s.fcur[entry(s, first)] = static_cast<int16_t>(x);
                first += 2;
            }
            if (last >= first && (last == D || last == s.m)) {
                int x = forward_snake(s, forward_start(s, last), last);
                over |= x > INT16_MAX;
                s.fcur[entry(s, last)] = static_cast<int16_t>(x);
                last -= 2;
            }
            if (first <= last) over |= run_pass(s, true, first, last, counts);
        }
    }

    // Reverse: the same entries, diagonals of parity D + delta.
    {
        const int parity = (D + s.delta + ENTRY_BASE) & 1;
        int first = std::max(s.kr_lo, 2 * i0 - ENTRY_BASE + parity);
        int last = std::min(s.kr_hi, 2 * (i1 - 1) - ENTRY_BASE + parity);
        if (first <= last) {
            if (first - s.delta == -D || first == -s.n) {
                s.rcur[entry(s, first)] =
                    static_cast<int16_t>(reverse_snake(s, reverse_start(s, first), first));
                first += 2;
            }
            if (last >= first && (last - s.delta == D || last == s.m)) {
                s.rcur[entry(s, last)] =
                    static_cast<int16_t>(reverse_snake(s, reverse_start(s, last), last));
                last -= 2;
            }
            if (first <= last) run_pass(s, false, first, last, counts);
        }
    }

    // The stop tests of the interleaved order read the other direction's
    // latest entry on the same diagonal: of this level, or of the level
    // before (delta odd), or of the level before that (delta even).
    bool hit;
    if ((s.delta & 1) == 0) {
        hit = may_overlap(s, s.fcur, D, s.rcur, D, i0, i1) ||
              may_overlap(s, s.fcur, D, s.rold, D - 2, i0, i1) ||
              may_overlap(s, s.fold, D - 2, s.rcur, D, i0, i1);
    } else {
        hit = may_overlap(s, s.fcur, D, s.rprev, D - 1, i0, i1) ||
              may_overlap(s, s.fprev, D - 1, s.rcur, D, i0, i1);
    }
    return (hit ? 1 : 0) | (over ? 2 : 0);
}

// The same over any span, a block at a time, so that the overlap tests
// read the entries that the passes have just written while they are still
// in the first-level cache.
int compute_entries(const Search& s, int i0, int i1, PassCounts* counts) {
    int flags = 0;
    for (int b0 = i0; b0 < i1; b0 += CACHE_BLOCK) {
        flags |= compute_block(s, b0, std::min(b0 + CACHE_BLOCK, i1), counts);
    }
    return flags;
}

// The entries that the stop tests of the interleaved order see: the latest
// write to the diagonal when forward step k (for the reverse entry) or
// reverse step k + delta (for the forward entry) is made.
int reverse_seen(const Search& s, int j, int k) {
    const int D = s.level;
    if (((j - s.delta - D) & 1) == 0) {
        return (j - s.delta >= -D && j - s.delta < k) ? s.rcur[entry(s, j)] : s.rold[entry(s, j)];
    }
    return s.rprev[entry(s, j)];
}

int forward_seen(const Search& s, int j, int k) {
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
Ranges ranges_after(const Search& s, int l) {
    if (l < 0) return {0, -32768, s.delta, -32768};
    return {std::max(-l, -s.n), std::min(l, s.m), std::max(s.delta - l, -s.n),
            std::min(s.delta + l, s.m)};
}

// Replays this level in the exact interleaved order (with store, also
// writing its entries: small levels are computed this way). Returns true,
// with the snake and the steps of the level up to the meeting one, at the
// step where the two searches meet.
bool replay_level(const Search& s, bool store, int* x1, int* y1, int* x2, int* y2, int* steps) {
    if (!store) ++fast_search_counts.replays;
    const int D = s.level;
    const int a = s.in.a, b = s.in.b;
    Ranges r = ranges_after(s, D - 1);
    for (int k = -D; k <= D; k += 2) {
        if (-s.n <= k && k <= s.m) {
            int start = forward_start(s, k);
            int x = forward_snake(s, start, k);
            if (store) s.fcur[entry(s, k)] = static_cast<int16_t>(x);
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
            if (store) s.rcur[entry(s, kr)] = static_cast<int16_t>(x);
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

// A level split into chunks for the pool: chunk i covers the entries from
// bound(i) to bound(i + 1), the inner bounds on segment bounds.
struct LevelJob {
    const Search* search;
    int lo, hi, chunks;
    PassCounts* counts;  // one per chunk
};

std::vector<PassCounts> chunk_counts;

int chunk_bound(const LevelJob& job, int i) {
    if (i == 0) return job.lo;
    if (i == job.chunks) return job.hi;
    long span = job.hi - job.lo;
    int at = job.lo + static_cast<int>(span * i / job.chunks);
    return std::max(job.lo, at - at % SEGMENT);
}

int compute_chunk(void* context, int i) {
    const LevelJob& job = *static_cast<const LevelJob*>(context);
    return compute_entries(*job.search, chunk_bound(job, i), chunk_bound(job, i + 1),
                           &job.counts[i]);
}

// Computes the level's entries [lo, hi), split across the pool when the
// level is large enough.
int compute_level(const Search& s, int lo, int hi) {
    const int threads = team_size();
    if (threads > 1 && hi - lo >= threaded_level) {
        const int chunks = std::clamp((hi - lo) / thread_chunk, 1, POOL_MAX_CHUNKS);
        chunk_counts.assign(static_cast<size_t>(chunks), PassCounts());
        LevelJob job{&s, lo, hi, chunks, chunk_counts.data()};
        int flags = pool_run(compute_chunk, &job, job.chunks, threads);
        for (const PassCounts& c : chunk_counts) pass_counts.add(c);
        return flags;
    }
    return compute_entries(s, lo, hi, &pass_counts);
}

void count_steps(int steps) {
    int total = search_break_counter + steps;
    while (total > BREAK_CHECK_STEPS) {
        dos_break_check();
        total -= BREAK_CHECK_STEPS + 1;
    }
    fast_search_counts.steps += steps;
    search_break_counter = static_cast<int16_t>(total);
}

void make_padded_copies() {
    if (!copies) {
        copies.reset(static_cast<uint8_t*>(std::calloc(2, COPY_BYTES)));
        if (!copies) throw std::bad_alloc();
        bytes1 = copies.get();
        bytes2 = copies.get() + COPY_BYTES;
    }
    std::memcpy(bytes1 + BYTE_PAD, image1.bytes.data(), static_cast<size_t>(count1) + 1);
    std::memcpy(bytes2 + BYTE_PAD, image2.bytes.data(), static_cast<size_t>(count2) + 1);
}

// The search of one box over the padded copies of the images.
void middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2) {
    const int n = c - a;
    const int m = d - b;
    if (n == 0 || m == 0 || n + m < SMALL_BOX) {
        find_middle_snake(a, b, c, d, x1, y1, x2, y2);
        return;
    }

    Search s;
    s.in = {bytes1 + BYTE_PAD, bytes2 + BYTE_PAD, a, b, c, d};
    s.n = n;
    s.m = m;
    s.delta = m - n;
    const size_t entries = LEVEL_ENTRIES;
    for (int i = 0; i < 3; ++i) {
        if (forward_levels[i].size() < entries) forward_levels[i].resize(entries);
        if (reverse_levels[i].size() < entries) reverse_levels[i].resize(entries);
    }
    long entries_before[2] = {0, 0};
    if (search_path == FAST_AUTO) {
        const size_t segments = entries / SEGMENT + 1;
        forward_choice.assign(segments, box_start_choice);
        reverse_choice.assign(segments, box_start_choice);
        for (int path : {FAST_PORTABLE, FAST_AVX2}) entries_before[path] = pass_counts.entries[path];
    }
    // Once the box is searched: the pass that computed most of it.
    auto note_choice = [&] {
        if (search_path != FAST_AUTO) return;
        long portable = pass_counts.entries[FAST_PORTABLE] - entries_before[FAST_PORTABLE];
        long avx2 = pass_counts.entries[FAST_AVX2] - entries_before[FAST_AVX2];
        if (portable + avx2 > 0) box_start_choice = portable > avx2 ? PROBE_LEVELS : 0;
    };
    // The seeds, in the buffers of level -1 (= 2 mod 3).
    s.level = 0;
    forward_levels[2][static_cast<size_t>(entry(s, 1))] = static_cast<int16_t>(a - 1);
    reverse_levels[2][static_cast<size_t>(entry(s, s.delta + 1))] = static_cast<int16_t>(c);

    // Set once a forward position has passed 16 bits: from then on the
    // box goes on step by step, with the wrapped entries the step-by-step
    // search stores (the passes assume positions that did not wrap).
    bool stepwise = false;
    const int last_level = std::max(n, m) + 1;
    for (int level = 0; level <= last_level; ++level) {
        s.level = level;
        s.fcur = forward_levels[level % 3].data();
        s.fprev = forward_levels[(level + 2) % 3].data();
        s.fold = forward_levels[(level + 1) % 3].data();
        s.rcur = reverse_levels[level % 3].data();
        s.rprev = reverse_levels[(level + 2) % 3].data();
        s.rold = reverse_levels[(level + 1) % 3].data();
        forward_range(s, level, &s.kf_lo, &s.kf_hi);
        reverse_range(s, level, &s.kr_lo, &s.kr_hi);

        int lo = std::min(entry(s, s.kf_lo), entry(s, s.kr_lo));
        int hi = std::max(entry(s, s.kf_hi), entry(s, s.kr_hi)) + 1;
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
        if (met) {
            last_search_level = level;
            note_choice();
            return;
        }
    }
    note_choice();

    *x1 = *x2 = (a + c) / 2;
    *y1 = *y2 = (b + d) / 2;
    last_search_level = -1;
}

void fast_bisect_box(int a, int b, int c, int d) {
    if (c < a || d < b) return;

    int x1, y1, x2, y2;
    middle_snake(a, b, c, d, &x1, &y1, &x2, &y2);

    if ((x1 == a && y1 == b) || (x2 == c && y2 == d)) {
        snake_receiver(x1 + 1, y1 + 1, x2 - x1);
        return;
    }
    fast_bisect_box(a, b, x1, y1);
    snake_receiver(x1 + 1, y1 + 1, x2 - x1);
    fast_bisect_box(x2, y2, c, d);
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
    threaded_level = entries > 0 ? entries : THREADED_LEVEL;
    thread_chunk = chunk > 0 ? chunk : THREAD_CHUNK;
}

int fast_search_team_size() { return pool_team_size(); }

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
    make_padded_copies();
    middle_snake(a, b, c, d, x1, y1, x2, y2);
    publish_counts();
}

void fast_bisect(int a, int b, int c, int d) {
    select_passes();
    box_start_choice = 0;
    make_padded_copies();
    fast_bisect_box(a, b, c, d);
    publish_counts();
}
