// The difference search: Myers' O(ND) shortest-edit-script search in its
// linear-space form. find_middle_snake runs a forward search from the start
// corner of a box and a reverse search from its end corner, interleaved
// diagonal by diagonal, until they overlap; bisect splits the box at the
// snake found there and recurses on both halves, handing every snake to the
// snake receiver in increasing position order.
//
// This is the reference search: every step, tie-break and bound below is
// deliberate, and a faster search must reproduce its results exactly.
#include <algorithm>
#include <cstdint>

#include "engine/engine.h"
#include "engine/limits.h"
#include "platform/platform.h"

void (*snake_receiver)(int start1, int start2, int length) = refine_and_report;

// Diagonal steps since the last break check; kept across searches and pairs.
int16_t search_break_counter = 0;

// The level D at which the last search met (-1 when the box had an empty
// side and was not searched).
int last_search_level = -1;

namespace {

constexpr int BREAK_CHECK_STEPS = 5000;
// The reached ranges before any step: none (below every diagonal).
constexpr int NONE_REACHED = INT32_MIN;

// With 32-bit entries (a wide pair), diagonal k of the box being searched
// is entry n + 1 + k, n being the box's first side (see wide_box_vectors).
int wide_entry_base = 0;

// Entry of diagonal k (k = offset into file 2 minus offset into file 1):
// count1 + 1 + k with 16-bit entries, in the vectors that compare_pair
// sizes for the whole pair.
template <typename Entry>
inline size_t diagonal_entry(int k) {
    if constexpr (sizeof(Entry) == sizeof(int16_t)) {
        return static_cast<size_t>(count1 + 1 + k);
    } else {
        return static_cast<size_t>(wide_entry_base + k);
    }
}
template <typename Entry>
inline Entry& forward_at(int k) {
    return forward_diagonals_of<Entry>()[diagonal_entry<Entry>(k)];
}
template <typename Entry>
inline Entry& reverse_at(int k) {
    return reverse_diagonals_of<Entry>()[diagonal_entry<Entry>(k)];
}

// The vectors of 32-bit entries hold the diagonals of the box being
// searched, -(n + 1) to m + 1: the fast search leaves only small boxes to
// this search, so a wide pair's vectors stay small. Every entry is written
// before it is read within the box, so a vector that grows keeps nothing.
// They hold at least LEAST_DIAGONALS, more than the boxes that the fast
// search leaves, so that they are allocated once in a pair: grown a few
// entries at a time, box after box, they made the whole run of a 16 MiB
// pair with 100 changes some 10% slower (measured, in the fast search's
// snakes, with the same instructions).
constexpr size_t LEAST_DIAGONALS = 1024;

void wide_box_vectors(int n, int m) {
    const size_t diagonals = std::max(
        static_cast<size_t>(n) + static_cast<size_t>(m) + 3, LEAST_DIAGONALS);
    for (Diagonals<int32_t>* vector : {&wide_forward_diagonals, &wide_reverse_diagonals}) {
        if (vector->size() < diagonals) {
            vector->clear();
            vector->resize(diagonals);
        }
    }
    wide_entry_base = n + 1;
}

// Byte p (1-based) of each file.
inline uint8_t byte1(int p) { return image1.bytes[static_cast<size_t>(p)]; }
inline uint8_t byte2(int p) { return image2.bytes[static_cast<size_t>(p)]; }

void count_search_step() {
    search_break_counter = static_cast<int16_t>(search_break_counter + 1);
    if (search_break_counter > BREAK_CHECK_STEPS) {
        dos_break_check();
        show_search_progress();
        search_break_counter = 0;
    }
}

template <typename Entry>
void find_middle_snake_of(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2) {
    const int n = c - a;
    const int m = d - b;

    // A box with an empty side holds no match: its midpoint stands for it.
    if (n == 0 || m == 0) {
        *x1 = *x2 = (a + c) / 2;
        *y1 = *y2 = (b + d) / 2;
        last_search_level = -1;
        return;
    }

    if constexpr (sizeof(Entry) != sizeof(int16_t)) wide_box_vectors(n, m);
    const int delta = m - n;
    int fmin = 0, fmax = NONE_REACHED;
    int rmin = delta, rmax = NONE_REACHED;
    forward_at<Entry>(1) = static_cast<Entry>(a - 1);
    reverse_at<Entry>(delta + 1) = static_cast<Entry>(c);

    const int last_level = std::max(n, m) + 1;
    const int budget = search_level_budget();
    const int top_level = std::min(last_level, budget);
    for (int level = 0; level <= top_level; ++level) {
        for (int k = -level; k <= level; k += 2) {
            count_search_step();

            // Forward step on diagonal k.
            if (-n <= k && k <= m) {
                int x;
                if (k == -level || k == -n) {
                    x = forward_at<Entry>(k + 1) + 1;
                } else if (k == level || k == m) {
                    x = forward_at<Entry>(k - 1);
                } else if (forward_at<Entry>(k + 1) >= forward_at<Entry>(k - 1)) {
                    x = forward_at<Entry>(k + 1) + 1;
                } else {
                    x = forward_at<Entry>(k - 1);
                }
                int y = b + (x - a) + k;
                int snake = 0;
                // x >= a and y >= b always hold while the positions fit in the
                // 16-bit entries; in a narrow box at the end of a largest file
                // a position past 32,767 wraps around when stored, and the
                // guard keeps the step from reading before the images.
                while (x >= a && y >= b && x < c && y < d && byte1(x + 1) == byte2(y + 1)) {
                    ++x;
                    ++y;
                    ++snake;
                }
                forward_at<Entry>(k) = static_cast<Entry>(x);
                if (k < fmin) {
                    fmin = k;
                } else if (k > fmax) {
                    fmax = k;
                }
                if (rmin <= k && k <= rmax && x >= reverse_at<Entry>(k)) {
                    *x2 = x;
                    *y2 = y;
                    int sx = x - snake, sy = y - snake;
                    while (sx > a && sy > b && byte1(sx) == byte2(sy)) {
                        --sx;
                        --sy;
                    }
                    *x1 = sx;
                    *y1 = sy;
                    last_search_level = level;
                    return;
                }
            }

            // Reverse step on diagonal kr.
            const int kr = k + delta;
            if (-n <= kr && kr <= m) {
                int x;
                if (k == -level || kr == -n) {
                    x = reverse_at<Entry>(kr + 1);
                } else if (k == level || kr == m) {
                    x = reverse_at<Entry>(kr - 1) - 1;
                } else if (reverse_at<Entry>(kr + 1) < reverse_at<Entry>(kr - 1)) {
                    x = reverse_at<Entry>(kr + 1);
                } else {
                    x = reverse_at<Entry>(kr - 1) - 1;
                }
                int y = b + (x - a) + kr;
                int snake = 0;
                while (x > a && y > b && byte1(x) == byte2(y)) {
                    --x;
                    --y;
                    ++snake;
                }
                reverse_at<Entry>(kr) = static_cast<Entry>(x);
                if (kr < rmin) {
                    rmin = kr;
                } else if (kr > rmax) {
                    rmax = kr;
                }
                if (fmin <= kr && kr <= fmax && forward_at<Entry>(kr) >= x) {
                    *x1 = x;
                    *y1 = y;
                    int ex = x + snake, ey = y + snake;
                    while (ex >= a && ey >= b && ex < c && ey < d &&
                           byte1(ex + 1) == byte2(ey + 1)) {
                        ++ex;
                        ++ey;
                    }
                    *x2 = ex;
                    *y2 = ey;
                    last_search_level = level;
                    return;
                }
            }
        }
    }

    if (top_level < last_level) {
        // Over the budget: the box is split where the search got furthest.
        cut_point(
            SearchBox{a, b, c, d}, top_level, [](int k) { return forward_at<Entry>(k); },
            [](int k) { return reverse_at<Entry>(k); }, x1, y1);
        *x2 = *x1;
        *y2 = *y1;
        last_search_level = top_level;
        note_search_cut();
        return;
    }

    // The two searches always meet before the bound above; should they not,
    // the box is handed back as its midpoint, like a box with an empty side.
    *x1 = *x2 = (a + c) / 2;
    *y1 = *y2 = (b + d) / 2;
    last_search_level = -1;
}

}  // namespace

void find_middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2) {
    if (wide_pair()) {
        find_middle_snake_of<int32_t>(a, b, c, d, x1, y1, x2, y2);
    } else {
        find_middle_snake_of<int16_t>(a, b, c, d, x1, y1, x2, y2);
    }
}

void bisect(int a, int b, int c, int d) {
    if (c < a || d < b) return;

    int x1, y1, x2, y2;
    find_middle_snake(a, b, c, d, &x1, &y1, &x2, &y2);

    // A snake at a corner leaves nothing to search on that side.
    if ((x1 == a && y1 == b) || (x2 == c && y2 == d)) {
        snake_receiver(x1 + 1, y1 + 1, x2 - x1);
        return;
    }
    bisect(a, b, x1, y1);
    snake_receiver(x1 + 1, y1 + 1, x2 - x1);
    bisect(x2, y2, c, d);
}
