// The comparison engine: one pair from loading to the last matched run.
// Positions are 1-based throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

// Largest file that can be compared without --max-size; pairs whose files
// both fit it are searched with 16-bit diagonal entries.
constexpr int32_t MAX_FILE_BYTES = 32700;
// The highest value --max-size takes: 1 GiB. A search position lies beyond
// a box's far side by at most the level its search has reached, so with
// files of this size positions and diagonals fit signed 32 bits up to level
// 2^30 - 2, which a search could reach only after some 10^17 steps (and
// under the budget never reaches).
constexpr int64_t MAX_SIZE_LIMIT = int64_t{1} << 30;
// The largest file that may be compared in this run (MAX_FILE_BYTES unless
// --max-size set another).
extern int32_t size_limit;
// Takes the value of --max-size (a number of bytes, or one with the suffix
// K, M or G for powers of 1024); false when it is no size from 1 to
// MAX_SIZE_LIMIT.
bool set_size_limit(const char* text);
// With --minimal, the search of a box is never cut short, whatever it costs.
extern bool search_minimal;

// Byte buffers from this size on (the images of a wide pair, which are
// written whole) take pages of their own, on large pages where the system
// has them.
constexpr size_t LARGE_PAGES_FROM = size_t{4} << 20;

// The allocator of buffers that are always written before they are read:
// growing such a vector leaves its new elements uninitialised instead of
// clearing them (assign and resize with a value still set them).
template <typename T>
struct UninitializedAllocator {
    using value_type = T;
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    // A large byte buffer has its element 1, the first byte of a file in
    // an image, at the start of a page: the system copies a file's pages
    // into an aligned place at about twice the speed.
    static bool large(size_t n) { return sizeof(T) == 1 && n >= LARGE_PAGES_FROM; }
    T* allocate(size_t n) {
        if (!large(n)) return std::allocator<T>().allocate(n);
        void* p = memory_take_large(n, 1);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (large(n)) {
            memory_give_back_large(p, n, 1);
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) {
        return true;
    }
};

using ImageBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// A loaded file: bytes[i] is byte i of the file for 1 <= i <= count; the
// buffer holds capacity + 2 bytes and capacity > count.
struct FileImage {
    ImageBytes bytes;
    int32_t capacity = 0;
    int32_t count = 0;
};

// One flag per byte position, 1 when the byte is matched. Positions are
// written (marked) before they are read. For a pair within MAX_FILE_BYTES
// the map holds every position, indices 0 to count + 1; for a wider pair it
// is a window over the part not yet reported, which the refinement keeps
// and sizes itself (see set_match_windows).
using MatchMap = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// The current pair, valid while compare_pair runs. Between pairs the images
// and match maps are empty but keep their storage for the next pair, and
// the diagonal vectors keep the size that the largest pair so far needed.
extern FileImage image1, image2;
extern int32_t count1, count2;
// True when a file of the pair is longer than MAX_FILE_BYTES: the search
// then keeps its diagonals in 32-bit entries.
inline bool wide_pair() { return count1 > MAX_FILE_BYTES || count2 > MAX_FILE_BYTES; }
extern MatchMap match_map1, match_map2;
// Diagonal k of the middle-snake search is entry count1 + 1 + k; at least
// count1 + count2 + 3 entries exist. An entry is written by the search
// before it is read, so the entries are not cleared (and pages of them that
// a search never reaches are never touched).
// The entries are 16 bits wide for pairs within MAX_FILE_BYTES, 32 bits
// for wider pairs (the same search over either: diagonals_of<Entry>). The
// 32-bit vectors hold only the diagonals of the box being searched (diagonal
// k at entry n + 1 + k), and the search sizes them to it.
template <typename Entry>
using Diagonals = std::vector<Entry, UninitializedAllocator<Entry>>;
using DiagonalVector = Diagonals<int16_t>;
extern DiagonalVector forward_diagonals, reverse_diagonals;
extern Diagonals<int32_t> wide_forward_diagonals, wide_reverse_diagonals;
template <typename Entry>
Diagonals<Entry>& forward_diagonals_of() {
    if constexpr (sizeof(Entry) == sizeof(int16_t)) {
        return forward_diagonals;
    } else {
        return wide_forward_diagonals;
    }
}
template <typename Entry>
Diagonals<Entry>& reverse_diagonals_of() {
    if constexpr (sizeof(Entry) == sizeof(int16_t)) {
        return reverse_diagonals;
    } else {
        return wide_reverse_diagonals;
    }
}
extern std::string pair_name1, pair_name2;
// 1 until the first pair has begun; every later pair starts with the rule.
extern int16_t first_pair;

// Compares one pair and writes its listing; always returns, also when the
// pair was abandoned.
void compare_pair(const char* name1, const char* name2);

// What the pairs of the run came to, each pair counted as it ends: its
// files identical, a difference listed, or abandoned (a file missing, too
// large or unreadable, no memory).
struct PairTally {
    long long identical = 0;
    long long different = 0;
    long long not_compared = 0;
};
extern PairTally pair_tally;

// Reads the file into the image and writes its listing line; abandons the
// pair (pair_error) on failure. Returns the count.
int load_file(const char* path, FileImage* image);
// load_file for the first file of a pair: where it is read at its length
// (beyond MAX_FILE_BYTES), the file `next`, if it is one to be read so too,
// is opened quietly and read together with it, and the load_file of `next`
// that follows takes it as it is, open and read, and lists it from that
// open. Nothing of `next` shows before its own load_file.
int load_first_file(const char* path, FileImage* image, const char* next);
// Bytes read by load_file since the last break check, kept across files
// and pairs.
extern int16_t read_break_counter;
// Test aid: the most threads that read one file beyond MAX_FILE_BYTES at
// once (0: the default, up to four).
void set_load_threads(int threads);

// The difference search over the box (a, b, c, d): positions a+1..c of
// file 1 against b+1..d of file 2. Hands every snake to refine_and_report.
void bisect(int a, int b, int c, int d);
// Where bisect hands each snake (start1, start2, length): refine_and_report,
// unless a test or a checker installs another receiver.
extern void (*snake_receiver)(int start1, int start2, int length);
void find_middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2);
// Diagonal steps of the search since the last break check (one check every
// 5001 steps); kept across searches and pairs.
extern int16_t search_break_counter;
// The level at which the last find_middle_snake met; -1 when the box had an
// empty side. A test aid.
extern int last_search_level;

// The work budget of the search: the most levels the search of a box of
// the current pair may reach before it is cut short (no budget, INT32_MAX,
// for pairs within MAX_FILE_BYTES and with --minimal). A box cut short is
// split at the point furthest from its corner that either search has
// reached, with no snake there: the listing stays true but may not be the
// shortest.
int search_level_budget();
// Test aid: replaces the levels that the first box of a wide pair may
// reach (0: the default).
void set_search_level_budget(int levels);
// Set when a box of the current pair was cut short.
extern bool search_cut_short;
// Called once per pair when its first box is cut short: write_cut_warning,
// unless a test installs another receiver.
extern void (*search_cut_receiver)();
// Writes the pair's warning line that its differences may not be the
// fewest. The first box of a pair is searched before anything of the pair
// is reported, and the boxes inside a box searched exactly are searched
// exactly too, so the line comes before the pair's first report.
void write_cut_warning();

// Refinement state of the pair.
extern int32_t marked_to1, marked_to2, reported_to1, reported_to2;

// Takes the next matched stretch (in position order), refines the matching
// of the unreported part and reports every finished run.
void refine_and_report(int start1, int start2, int length);
// Which pairs' match maps are windows over their unreported part: wide
// pairs (the default), every pair or none. The listing is the same either
// way. A test aid.
enum { MATCH_WINDOWS_WIDE, MATCH_WINDOWS_ALWAYS, MATCH_WINDOWS_NEVER };
void set_match_windows(int mode);

// The fast difference search: the same snakes, handed to snake_receiver in
// the same order, as bisect and find_middle_snake, computed a whole level at
// a time (vectorised where the CPU allows, split across threads on large
// levels). compare_pair uses fast_bisect.
void fast_bisect(int a, int b, int c, int d);
void fast_find_middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2);
// Called by the searches at every break check: on the screen, once the
// search of a wide pair has lasted a second, the status line shows the
// share of the first file that the search has handed over.
void show_search_progress();

// Gives back the buffers that the fast search took for a wide pair.
void release_wide_search_state();
