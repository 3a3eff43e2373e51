// An upper bound on the indel distance of two byte strings (the length of
// a shortest script of insertions and deletions that turns one into the
// other), from an alignment through the long runs they have in common.
// It costs a few nanoseconds per byte, so the fast search can ask it
// before it hands a box to the distance rows: where the bound says that
// the greedy search is about to meet, the box stays with it.
#pragma once

#include <cstdint>

// A bound d with distance(one, two) <= d <= n + m. It is the distance
// itself where the two differ only by insertions, deletions and moved
// blocks that leave long runs in common (runs of a few hundred bytes are
// almost always found, longer ones the more surely; in a first string of
// more than 65,536 bytes, runs need to be longer in proportion); on
// unrelated bytes it is n + m.
int64_t distance_bound(const uint8_t* one, int64_t n, const uint8_t* two, int64_t m);
