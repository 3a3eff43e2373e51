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

// Largest file that can be compared.
constexpr int32_t MAX_FILE_BYTES = 32700;

// The allocator of buffers that are always written before they are read:
// growing such a vector leaves its new elements uninitialised instead of
// clearing them (assign and resize with a value still set them).
template <typename T>
struct UninitializedAllocator {
    using value_type = T;
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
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
    int16_t count = 0;
};

// One flag per byte position, 1 when the byte is matched; indices 0 to
// count + 1 exist. Positions are written (marked) before they are read.
using MatchMap = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// The current pair, valid while compare_pair runs. Between pairs the images
// and match maps are empty but keep their storage for the next pair, and
// the diagonal vectors keep the size that the largest pair so far needed.
extern FileImage image1, image2;
extern int16_t count1, count2;
extern MatchMap match_map1, match_map2;
// Diagonal k of the middle-snake search is entry count1 + 1 + k; at least
// count1 + count2 + 3 entries exist. An entry is written by the search
// before it is read, so the entries are not cleared (and pages of them that
// a search never reaches are never touched).
using DiagonalVector = std::vector<int16_t, UninitializedAllocator<int16_t>>;
extern DiagonalVector forward_diagonals, reverse_diagonals;
extern std::string pair_name1, pair_name2;
// 1 until the first pair has begun; every later pair starts with the rule.
extern int16_t first_pair;

// Compares one pair and writes its listing; always returns, also when the
// pair was abandoned.
void compare_pair(const char* name1, const char* name2);

// Reads the file into the image and writes its listing line; abandons the
// pair (pair_error) on failure. Returns the count.
int load_file(const char* path, FileImage* image);
// Bytes read by load_file since the last break check, kept across files
// and pairs.
extern int16_t read_break_counter;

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

// Refinement state of the pair.
extern int16_t marked_to1, marked_to2, reported_to1, reported_to2;

// Takes the next matched stretch (in position order), refines the matching
// of the unreported part and reports every finished run.
void refine_and_report(int start1, int start2, int length);

// The fast difference search: the same snakes, handed to snake_receiver in
// the same order, as bisect and find_middle_snake, computed a whole level at
// a time (vectorised where the CPU allows, split across threads on large
// levels). compare_pair uses fast_bisect.
void fast_bisect(int a, int b, int c, int d);
void fast_find_middle_snake(int a, int b, int c, int d, int* x1, int* y1, int* x2, int* y2);

// Code paths of the fast search's level passes.
enum FastSearchPath { FAST_PORTABLE = 0, FAST_AVX2 = 1 };
// The best path this CPU can run.
int fast_search_best_path();
// Test and benchmark hooks: the path to use (-1: the best one) and the most
// threads a level may be split across (0: automatic, 1: none). A path the
// CPU cannot run is refused (returns false).
bool fast_search_set_path(int path);
void fast_search_set_threads(int threads);
// The smallest level (in buffer entries) split across threads; 0: the
// default.
void fast_search_set_threaded_level(int entries);
// Levels the fast search replayed step by step because they might hold the
// meeting point (a test and benchmark aid).
extern long fast_search_replays;

// One pass of a level over interior diagonals, as run by a code path.
// Forward: for j in [0, count), diagonal k = k0 + 2j, left = prev[j] (k-1)
// and right = prev[j + 1] (k+1), x = max(right + 1, left), then the snake
// while x < c, y < d and the next bytes are equal; out[j] = x.
// Reverse: x = min(right, left - 1), the snake backwards while x > a, y > b.
// y = x + offset + 2j. Bytes are read from one/two (1-based images padded
// by at least 32 bytes on both sides). Forward returns 1 when an x did not
// fit 16 bits.
struct FastPassInput {
    const uint8_t* one;
    const uint8_t* two;
    int a, b, c, d;
};
using FastForwardPass = int (*)(const FastPassInput& in, const int16_t* prev, int16_t* out,
                                int count, int offset);
using FastReversePass = void (*)(const FastPassInput& in, const int16_t* prev, int16_t* out,
                                 int count, int offset);
// The AVX2 passes (null where the build has no such path).
extern const FastForwardPass fast_forward_avx2;
extern const FastReversePass fast_reverse_avx2;
