// The middle snake of a box from distance rows: the same snake, level and
// meeting step as find_middle_snake, at a cost that grows with the box's
// area instead of the square of its edit distance. The fast search hands
// a box over to it once the box's greedy steps have cost as much as the
// rows are expected to.
#pragma once

#include <cstdint>

// How the fast search uses the rows: on boxes whose greedy search turns
// out dear (the default), never, or on every box with two non-empty sides
// (a test aid).
enum RowsSearchMode { ROWS_CHOSEN = 0, ROWS_NEVER = 1, ROWS_ALWAYS = 2 };
void rows_search_set_mode(int mode);
int rows_search_mode();
// Test hook: the fewest words per stripe and rows per box for a sweep to
// be split across threads, and the rows of a block of the wavefront (0:
// the defaults).
void rows_search_set_split(int words, int rows, int block);
// Test hook: the code the sweeps run, at most what the CPU has (-1: the
// best it has), and whether narrow boxes look their match words up in a
// table (else every box makes them from the bytes); returns the code
// chosen.
enum RowsSearchCode {
    ROWS_CODE_PORTABLE = 0,
    ROWS_CODE_POPCNT = 1,
    ROWS_CODE_AVX2 = 2,
    ROWS_CODE_AVX512 = 3
};
int rows_search_set_code(int code, bool masks = true);

// The greedy steps that the rows of an n-by-m box are expected to cost as
// much time as, where a step takes as long as on unrelated bytes (0: the
// rows at once; INT64_MAX: never); the fast search first weighs the time
// of the rest of its steps against the rows' once it has spent a 16th of
// these (each of its levels counted as some steps more).
int64_t rows_search_budget(int64_t n, int64_t m);

// What the rows of an n-by-m box cost in greedy steps, whatever the mode:
// the same measure as the budget above.
int64_t rows_search_cost(int64_t n, int64_t m);

// The row words that the cost above and the expected time below count
// for an n-by-m box.
int64_t rows_search_words(int64_t n, int64_t m);

// The bytes the rows hold while they search an n-by-m box, one of
// boxes_at_once searched together (the bytes of the box, the rows, the
// entries and the rings the stripes hand each other rows through), on the
// threads the search may use now: about 10 bytes per byte of the box's
// sides, and at most 600 KB for the rings, whatever the box.
int64_t rows_search_memory(int64_t n, int64_t m, int boxes_at_once);

// Gives back what the rows hold for the boxes searched so far.
void rows_search_release();

// How long the rows of an n-by-m box are expected to take, in seconds, at
// the speed the rows searches so far had (those of fewer than 65,536 row
// words and the others apart).
double rows_search_expected_seconds(int64_t n, int64_t m);

// Takes a search of row words that took seconds into the speed the
// expectation above uses (a running mean; words 0: back to the speed it
// starts from).
void rows_search_note_speed(double words, double seconds);

// The middle snake of the box (a, b, c, d), both sides non-empty, from the
// images of the current pair: the same (x1, y1, x2, y2) as
// find_middle_snake. Of the diagonal steps that search takes to find it,
// all but the first counted (already counted by the caller) are handed to
// count (the break checks), in parts as the rows go on, from the calling
// thread. Sets last_search_level. Returns false, with no snake set, when
// the rows show no meeting (which the statement at the top of
// rows_search.cpp rules out; the caller then searches the box step by
// step, and the steps handed on are counted twice), or when the search
// meets above most_level (the caller's budget: nothing counted then, the
// caller goes on with its own search).
bool rows_middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2,
                       int64_t counted, void (*count)(int64_t steps),
                       int most_level = INT32_MAX);

// The middle snakes of up to ROWS_MOST_BOXES boxes at once (the two halves
// that a middle snake leaves), the threads shared between them: each box
// as with rows_middle_snake, its snake and level set where met, the
// steps of the boxes met handed to count.
constexpr int ROWS_MOST_BOXES = 2;
struct RowsBox {
    int a, b, c, d;
    int64_t counted;  // steps already counted
    // Where the box's search meets above this level, the rows stop once
    // they know it: not met, level set, the snake left to the caller (the
    // steps of the box's levels are not counted then).
    int most_level = INT32_MAX;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, level = -1;
    bool met = false;
};
void rows_middle_snakes(RowsBox* boxes, int count_of_boxes, void (*count)(int64_t steps));

// What the rows search did since these were last cleared (test and
// benchmark aids): boxes searched, those of them handed over before any
// greedy step, and row words computed.
struct RowsSearchCounts {
    long boxes = 0;
    long at_once = 0;
    long words = 0;
};
extern RowsSearchCounts rows_search_counts;
