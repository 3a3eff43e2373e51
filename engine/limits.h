// What the size limit and the search budget share inside the engine: the
// point at which a box whose search was cut short is split.
#pragma once

#include "engine/engine.h"

struct SearchBox {
    int a, b, c, d;
};

// Records that a box of the pair was cut short; the first time in a pair,
// hands over to search_cut_receiver.
void note_search_cut();

// The point where a box cut short after level `level` is split: of the
// points that the two searches reached on that level inside the box, the
// one that lies furthest from the corner its search started from (x + y
// counted from that corner; the forward search's point on a tie, the
// lowest diagonal among equals). forward(k) and reverse(k) give the
// entries of diagonal k on that level. When no entry lies inside the box,
// the box's midpoint.
template <typename Forward, typename Reverse>
void cut_point(const SearchBox& box, int level, Forward forward, Reverse reverse, int* x, int* y) {
    const int n = box.c - box.a, m = box.d - box.b, delta = m - n;
    long long best = -1;
    *x = (box.a + box.c) / 2;
    *y = (box.b + box.d) / 2;
    const int f_lo = -level > -n ? -level : -n, f_hi = level < m ? level : m;
    for (int k = f_lo + ((f_lo + level) & 1); k <= f_hi; k += 2) {
        const long long px = forward(k), py = box.b + (px - box.a) + k;
        if (px < box.a || py < box.b || px > box.c || py > box.d) continue;
        const long long reach = (px - box.a) + (py - box.b);
        if (reach > best) {
            best = reach;
            *x = static_cast<int>(px);
            *y = static_cast<int>(py);
        }
    }
    const int r_lo = delta - level > -n ? delta - level : -n;
    const int r_hi = delta + level < m ? delta + level : m;
    for (int k = r_lo + ((r_lo - delta + level) & 1); k <= r_hi; k += 2) {
        const long long px = reverse(k), py = box.b + (px - box.a) + k;
        if (px < box.a || py < box.b || px > box.c || py > box.d) continue;
        const long long reach = (box.c - px) + (box.d - py);
        if (reach > best) {
            best = reach;
            *x = static_cast<int>(px);
            *y = static_cast<int>(py);
        }
    }
}
