// The fast difference search's code paths, its test and benchmark hooks,
// and the level passes that each code path provides. fast_bisect itself is
// declared in engine/engine.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/engine.h"

// The number of equal leading byte pairs p[i] == q[i], i < limit, without
// reading beyond the limit: the 32-bit entries search the images
// themselves, which have no slack around them.
inline int bounded_run_up(const uint8_t* p, const uint8_t* q, int limit) {
    int len = 0;
    for (; len + 8 <= limit; len += 8) {
        uint64_t u, v;
        std::memcpy(&u, p + len, 8);
        std::memcpy(&v, q + len, 8);
        if (u != v) break;
    }
    while (len < limit && p[len] == q[len]) ++len;
    return len;
}

// The same backwards: p[-i] == q[-i], i < limit.
inline int bounded_run_down(const uint8_t* p, const uint8_t* q, int limit) {
    int len = 0;
    for (; len + 8 <= limit; len += 8) {
        uint64_t u, v;
        std::memcpy(&u, p - len - 7, 8);
        std::memcpy(&v, q - len - 7, 8);
        if (u != v) break;
    }
    while (len < limit && p[-len] == q[-len]) ++len;
    return len;
}

// Code paths of the level passes. FAST_AUTO chooses between them per
// stretch of diagonals from what the passes did on the level before.
enum FastSearchPath { FAST_AUTO = -1, FAST_PORTABLE = 0, FAST_AVX2 = 1 };
// The best path this CPU can run.
int fast_search_best_path();
// Test and benchmark hooks: the path to use (FAST_AUTO: chosen from the
// data) and the most threads a level may be split across (0: as many as
// the machine allows, 1: none). A path the CPU cannot run is refused
// (returns false).
bool fast_search_set_path(int path);
// How the AVX2 passes pick the first bytes of blocks that spread wide:
// gathers only, permutes where the last pass saw many such blocks (the
// default), or permutes wherever they can. The permutes need AVX-512 VBMI.
enum FastPermutes { PERMUTES_NEVER = 0, PERMUTES_CHOSEN = 1, PERMUTES_ALWAYS = 2 };
// Test and benchmark hook: sets the mode; returns false (and the passes
// use gathers only) where the CPU has no permutes.
bool fast_search_set_permutes(int mode);
void fast_search_set_threads(int threads);
// The most threads a level can be split across on this machine: the
// processors the process may run on, less a CPU quota where one is set,
// at most 8.
int fast_search_team_size();
// The threads a search may use now: the team, or fewer where the test
// hook above says so.
int fast_search_threads();
// The smallest level (in buffer entries) split across threads, and the
// smallest share of a level one thread takes, for spans of levels and for
// single levels alike; 0: the defaults.
void fast_search_set_threaded_level(int entries, int chunk = 0);
// The most levels of a span (0: the default).
void fast_search_set_span_levels(int levels);
// Test hook: the most that the rows may hold at once in the search of a
// wide pair, in bytes (0: the default).
void fast_search_set_rows_memory(int64_t bytes);
// Test aid: the bytes that the level and span buffers of wide pairs hold
// now (between pairs: none).
size_t fast_search_wide_buffer_bytes();
// Test hook: the most bytes that one of those buffers may take (0: no
// limit); a search whose buffer would take more fails as when memory runs
// out (std::bad_alloc).
void fast_search_set_buffer_limit(size_t bytes);

// What the fast search did since these were last cleared (test and
// benchmark aids): diagonal steps (as the step-by-step search counts them),
// levels replayed step by step because they might hold the meeting point,
// entries computed by each path's passes, and the lanes of the AVX2 passes
// finished one by one.
struct FastSearchCounts {
    long steps = 0;
    long replays = 0;
    long entries[2] = {0, 0};
    long slow_lanes = 0;
    // The most bytes the greedy search's buffers of a wide pair held when
    // the rows of a bisection started on a box.
    size_t greedy_bytes_at_rows = 0;
};
extern FastSearchCounts fast_search_counts;

// One pass of a level over interior diagonals, as run by a code path.
// Forward: for j in [0, count), diagonal k = k0 + 2j, left = prev[j] (k-1)
// and right = prev[j + 1] (k+1), x = max(right + 1, left), then the snake
// while x < c, y < d and the next bytes are equal; out[j] = x.
// Reverse: x = min(right, left - 1), the snake backwards while x > a, y > b.
// y = x + offset + 2j. Bytes are read from one/two (1-based images padded
// by 64 KB on both sides). Forward returns 1 when an x did not fit 16 bits.
// The AVX2 passes add to *slow the lanes they finished one by one.
struct FastPassInput {
    const uint8_t* one;
    const uint8_t* two;
    int a, b, c, d;
    // With 32-bit entries: the highest positions of each file from which
    // four bytes can be read inside its image (the vector passes look at
    // four bytes where they need one).
    int read4_end1 = 0, read4_end2 = 0;
};
using FastForwardPass = int (*)(const FastPassInput& in, const int16_t* prev, int16_t* out,
                                int count, int offset, int* slow);
using FastReversePass = void (*)(const FastPassInput& in, const int16_t* prev, int16_t* out,
                                 int count, int offset, int* slow);
// The passes over 32-bit entries (a wide pair): the same steps, with the
// bounds looked at before any byte is read, over the images themselves.
using FastWideForwardPass = void (*)(const FastPassInput& in, const int32_t* prev, int32_t* out,
                                     int count, int offset);
using FastWideReversePass = FastWideForwardPass;
// The AVX2 passes (null where the build has no such path).
extern const FastWideForwardPass fast_wide_forward_avx2;
extern const FastWideReversePass fast_wide_reverse_avx2;
extern const FastForwardPass fast_forward_avx2;
extern const FastReversePass fast_reverse_avx2;
// Whether the AVX2 passes pick the first bytes of blocks that spread wide
// by AVX-512 VBMI byte permutes or by gathers (a FastPermutes), and
// whether the CPU can.
extern int fast_avx2_permutes;
bool fast_avx2_can_permute();
