// The middle-snake search and the bisection: exact snakes and call sequences
// on small boxes, optimality and order on random boxes, boxes whose
// diagonals run past 16-bit index range, and the break-check period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/search_support.h"
#include "tests/support/fake_terminal.h"

namespace {

// Length of a longest common subsequence of bytes a+1..c of file 1 and
// b+1..d of file 2: O(N*M) time, O(M) space.
int lcs_length(int a, int b, int c, int d) {
    const int m = d - b;
    std::vector<int> row(static_cast<size_t>(m) + 1, 0);
    for (int x = a + 1; x <= c; ++x) {
        int diagonal = 0;  // row[j - 1] of the previous x
        const uint8_t v = image1.bytes[static_cast<size_t>(x)];
        for (int j = 1; j <= m; ++j) {
            int above = row[static_cast<size_t>(j)];
            int best = v == image2.bytes[static_cast<size_t>(b + j)]
                           ? diagonal + 1
                           : std::max(above, row[static_cast<size_t>(j - 1)]);
            diagonal = above;
            row[static_cast<size_t>(j)] = best;
        }
    }
    return row[static_cast<size_t>(m)];
}

std::string random_bytes(std::mt19937& rng, int length, int letters) {
    std::uniform_int_distribution<int> letter(0, letters - 1);
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>('a' + letter(rng)));
    return bytes;
}

// A random relative of the text: bytes replaced, deleted and inserted.
std::string mutate(std::mt19937& rng, const std::string& text, int edits, int letters) {
    std::string out = text;
    std::uniform_int_distribution<int> kind(0, 2);
    for (int e = 0; e < edits; ++e) {
        std::uniform_int_distribution<size_t> where(0, out.size());
        size_t at = where(rng);
        char letter = random_bytes(rng, 1, letters)[0];
        switch (kind(rng)) {
            case 0:
                if (at < out.size()) out[at] = letter;
                break;
            case 1:
                if (at < out.size()) out.erase(at, 1);
                break;
            default:
                out.insert(at, 1, letter);
                break;
        }
    }
    return out;
}

// Checks what bisect handed over for the box: in order, inside the box, each
// stretch of equal bytes, and in total a longest common subsequence.
void expect_optimal_stretches(int a, int b, int c, int d) {
    int last1 = a, last2 = b, matched = 0;
    for (const Stretch& s : received) {
        ASSERT_GE(s.length, 0);
        ASSERT_GT(s.start1, last1) << s;
        ASSERT_GT(s.start2, last2) << s;
        ASSERT_LE(s.start1 + s.length - 1, c) << s;
        ASSERT_LE(s.start2 + s.length - 1, d) << s;
        for (int i = 0; i < s.length; ++i) {
            ASSERT_EQ(image1.bytes[static_cast<size_t>(s.start1 + i)],
                      image2.bytes[static_cast<size_t>(s.start2 + i)])
                << s;
        }
        last1 = s.start1 + s.length - 1;
        last2 = s.start2 + s.length - 1;
        matched += s.length;
    }
    EXPECT_EQ(matched, lcs_length(a, b, c, d));
}

class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        snake_receiver = record_stretch;
        fake_terminal_reset();
    }
    void TearDown() override { snake_receiver = refine_and_report; }
};

struct SnakeCase {
    const char* name;
    std::string one, two;
    int a, b, c, d;
    int x1, y1, x2, y2;
    int level;  // -1: not searched
};

TEST_F(SearchTest, MiddleSnakeOfSmallBoxes) {
    const SnakeCase cases[] = {
        {"two changed bytes", "abcXdYef", "abcPdQef", 3, 3, 6, 6, 4, 4, 5, 5, 2},
        {"Myers' example", "abcabba", "cbabac", 0, 0, 7, 6, 4, 1, 5, 2, 3},
        {"one replaced byte", "aXb", "aYb", 1, 1, 2, 2, 2, 1, 2, 1, 1},
        {"nothing between", "ab", "ab", 1, 1, 1, 1, 1, 1, 1, 1, -1},
        {"five inserted", "ab", "abVWXYZ", 2, 2, 2, 7, 2, 4, 2, 4, -1},
        {"five deleted", "abVWXYZ", "ab", 2, 2, 7, 2, 4, 2, 4, 2, -1},
        {"a run through the middle", "XabcdY", "ZabcdW", 0, 0, 6, 6, 1, 1, 5, 5, 2},
    };
    for (const SnakeCase& t : cases) {
        SCOPED_TRACE(t.name);
        load_pair(t.one, t.two);
        int x1 = -99, y1 = -99, x2 = -99, y2 = -99;
        find_middle_snake(t.a, t.b, t.c, t.d, &x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, t.x1);
        EXPECT_EQ(y1, t.y1);
        EXPECT_EQ(x2, t.x2);
        EXPECT_EQ(y2, t.y2);
        EXPECT_EQ(last_search_level, t.level);
    }
}

struct BisectCase {
    const char* name;
    std::string one, two;
    int a, b, c, d;
    std::vector<Stretch> calls;
};

TEST_F(SearchTest, BisectCallSequences) {
    const BisectCase cases[] = {
        {"two changed bytes",
         "abcXdYef",
         "abcPdQef",
         3,
         3,
         6,
         6,
         {{4, 4, 0}, {5, 4, 0}, {5, 4, 0}, {5, 5, 1}, {6, 6, 0}, {7, 6, 0}, {7, 6, 0}}},
        {"empty box where prefix and suffix meet", "abab", "abab", 2, 2, 2, 2, {{3, 3, 0}}},
        {"five inserted bytes: zero-length calls in increasing order",
         "ab",
         "abVWXYZ",
         2,
         2,
         2,
         7,
         {{3, 3, 0},
          {3, 4, 0},
          {3, 4, 0},
          {3, 5, 0},
          {3, 5, 0},
          {3, 6, 0},
          {3, 6, 0},
          {3, 7, 0},
          {3, 7, 0}}},
        {"one replaced byte", "aXb", "aYb", 1, 1, 2, 2, {{2, 2, 0}, {3, 2, 0}, {3, 2, 0}}},
        {"one deleted byte: the corner rule stops at once", "aXb", "ab", 1, 1, 2, 1, {{2, 2, 0}}},
        {"one inserted byte", "ab", "aXb", 1, 1, 1, 2, {{2, 2, 0}}},
        {"empty box (c < a) hands over nothing", "ab", "ab", 2, 2, 1, 2, {}},
    };
    for (const BisectCase& t : cases) {
        SCOPED_TRACE(t.name);
        load_pair(t.one, t.two);
        received.clear();
        bisect(t.a, t.b, t.c, t.d);
        EXPECT_EQ(received, t.calls);
    }
}

TEST_F(SearchTest, MyersExampleFindsALongestCommonSubsequence) {
    load_pair("abcabba", "cbabac");
    bisect(0, 0, 7, 6);
    expect_optimal_stretches(0, 0, 7, 6);
    int matched = 0;
    for (const Stretch& s : received) matched += s.length;
    EXPECT_EQ(matched, 4);
}

// On random boxes: each middle snake lies inside its box, pairs equal bytes,
// is widened to its whole run, lies on a shortest edit path, and is found by
// the level ceil(edit distance / 2), which is at most ceil((N + M) / 2).
TEST_F(SearchTest, RandomMiddleSnakesLieOnShortestPaths) {
    std::mt19937 rng(1234);
    const int alphabets[] = {1, 2, 4, 26};
    for (int round = 0; round < 600; ++round) {
        int letters = alphabets[round % 4];
        std::uniform_int_distribution<int> size(1, 24);
        std::string one = random_bytes(rng, size(rng), letters);
        std::string two = round % 3 == 0 ? random_bytes(rng, size(rng), letters)
                                         : mutate(rng, one, 1 + round % 5, letters);
        if (two.empty()) two = "a";
        load_pair(one, two, round % 2 ? int16_t(0x5A5A) : int16_t(-0x5A5B));
        const int a = 0, b = 0, c = count1, d = count2;
        SCOPED_TRACE(one + " / " + two);

        int x1, y1, x2, y2;
        find_middle_snake(a, b, c, d, &x1, &y1, &x2, &y2);
        ASSERT_TRUE(a <= x1 && x1 <= x2 && x2 <= c);
        ASSERT_TRUE(b <= y1 && y1 <= y2 && y2 <= d);
        ASSERT_EQ(x2 - x1, y2 - y1);
        for (int i = 1; i <= x2 - x1; ++i) {
            ASSERT_EQ(image1.bytes[static_cast<size_t>(x1 + i)],
                      image2.bytes[static_cast<size_t>(y1 + i)]);
        }
        if (x1 > a && y1 > b) {
            EXPECT_NE(image1.bytes[static_cast<size_t>(x1)], image2.bytes[static_cast<size_t>(y1)]);
        }
        if (x2 < c && y2 < d) {
            EXPECT_NE(image1.bytes[static_cast<size_t>(x2 + 1)],
                      image2.bytes[static_cast<size_t>(y2 + 1)]);
        }
        const int level = last_search_level;
        const int whole = lcs_length(a, b, c, d);
        EXPECT_EQ(lcs_length(a, b, x1, y1) + (x2 - x1) + lcs_length(x2, y2, c, d), whole);
        const int edits = c - a + d - b - 2 * whole;
        EXPECT_EQ(level, (edits + 1) / 2);
        EXPECT_LE(level, (c - a + d - b + 1) / 2);
    }
}

// bisect over random boxes, set up as the pair comparison does (common
// prefix and suffix stripped): ordered stretches of equal bytes adding up to
// a longest common subsequence, and the same calls whatever the vectors held.
TEST_F(SearchTest, RandomBoxesGiveLongestCommonSubsequences) {
    std::mt19937 rng(99);
    const int alphabets[] = {1, 2, 4, 256};
    for (int round = 0; round < 400; ++round) {
        int letters = alphabets[round % 4];
        std::uniform_int_distribution<int> size(0, 40);
        std::string one = random_bytes(rng, size(rng), letters);
        std::string two = round % 4 == 1 ? random_bytes(rng, size(rng), letters)
                                         : mutate(rng, one, 1 + round % 7, letters);
        load_pair(one, two);
        int p = 0;
        while (p < count1 && p < count2 && one[p] == two[p]) ++p;
        int s = 0;
        while (count1 - s > p && count2 - s > p && one[count1 - s - 1] == two[count2 - s - 1]) ++s;
        SCOPED_TRACE(one + " / " + two);

        received.clear();
        bisect(p, p, count1 - s, count2 - s);
        expect_optimal_stretches(p, p, count1 - s, count2 - s);

        std::vector<Stretch> first = received;
        load_pair(one, two, -1);
        received.clear();
        bisect(p, p, count1 - s, count2 - s);
        EXPECT_EQ(received, first);
    }
}

// Boxes with N + M above 32,766: diagonal entries beyond index 32,767 are
// used, and no two diagonals may share an entry.
TEST_F(SearchTest, BoxesBeyondSixteenBitDiagonalIndices) {
    std::mt19937 rng(7);

    // A short file against a long one: the reverse search starts on
    // diagonal 32,600 and soon reaches the last entry of the vectors.
    {
        std::string one = "Q" + random_bytes(rng, 98, 4) + "R";
        std::string two = "S" + random_bytes(rng, 32698, 4) + "T";
        load_pair(one, two);
        received.clear();
        bisect(0, 0, count1, count2);
        ASSERT_NE(reverse_diagonals[static_cast<size_t>(count1 + 1 + count2)], 0x5A5A);
        expect_optimal_stretches(0, 0, count1, count2);
    }

    // Files of 16,000 and 16,800 bytes over disjoint byte values, but for a few
    // dozen bytes of the first planted in order into the second: the search
    // runs to nearly the last level and spreads over nearly all diagonals.
    {
        std::uniform_int_distribution<int> low(0, 127), high(128, 255);
        std::string one, two;
        for (int i = 0; i < 16000; ++i) one.push_back(static_cast<char>(low(rng)));
        for (int i = 0; i < 16800; ++i) two.push_back(static_cast<char>(high(rng)));
        for (int i = 0; i < 40; ++i) {
            two[static_cast<size_t>(150 + 400 * i + i % 7)] = one[static_cast<size_t>(300 + 390 * i)];
        }
        load_pair(one, two);
        received.clear();
        bisect(0, 0, count1, count2);
        int highest_written = 0;
        for (size_t i = 0; i < forward_diagonals.size(); ++i) {
            if (forward_diagonals[i] != 0x5A5A || reverse_diagonals[i] != 0x5A5A) {
                highest_written = static_cast<int>(i);
            }
        }
        EXPECT_GT(highest_written, 32767);
        expect_optimal_stretches(0, 0, count1, count2);
    }
}

// A narrow box at the end of a largest file: forward positions run past the
// box's right edge, past 32,767, and wrap around when stored. The search
// must still never read outside the images (the sanitizer build checks
// that), and it hands over only stretches of equal bytes, in order, inside
// the box.
TEST_F(SearchTest, PositionsPastSixteenBitsNeverReadOutsideTheImages) {
    std::mt19937 rng(11);
    std::string one = random_bytes(rng, 32700, 2);
    std::string two = random_bytes(rng, 5000, 2);
    load_pair(one, two);
    received.clear();
    const int a = 32697;
    bisect(a, 0, count1, count2);
    int next1 = a + 1, next2 = 1;
    for (const Stretch& s : received) {
        EXPECT_GE(s.start1, next1);
        EXPECT_GE(s.start2, next2);
        for (int i = 0; i < s.length; ++i) {
            ASSERT_EQ(image1.bytes[static_cast<size_t>(s.start1 + i)],
                      image2.bytes[static_cast<size_t>(s.start2 + i)]);
        }
        EXPECT_LE(s.start1 + s.length - 1, count1);
        EXPECT_LE(s.start2 + s.length - 1, count2);
        next1 = s.start1 + s.length;
        next2 = s.start2 + s.length;
    }
    EXPECT_FALSE(received.empty());
}

// The break check runs on every 5001st diagonal step, counted across
// searches. bisect(3, 3, 6, 6) on the two-changed-bytes pair takes 5 steps
// for its middle snake and 2 for each one-byte half: 9 steps per call.
TEST_F(SearchTest, BreakCheckOnEvery5001stStep) {
    load_pair("abcXdYef", "abcPdQef");

    search_break_counter = 0;
    int x1, y1, x2, y2;
    find_middle_snake(3, 3, 6, 6, &x1, &y1, &x2, &y2);
    EXPECT_EQ(search_break_counter, 5);
    EXPECT_EQ(fake_terminal().break_checks, 0);

    // A box with an empty side takes no step.
    find_middle_snake(2, 2, 2, 7, &x1, &y1, &x2, &y2);
    EXPECT_EQ(search_break_counter, 5);

    search_break_counter = 4999;
    find_middle_snake(3, 3, 6, 6, &x1, &y1, &x2, &y2);
    EXPECT_EQ(fake_terminal().break_checks, 1);
    EXPECT_EQ(search_break_counter, 3);  // steps 4999+2 = 5001 checked, 3 after it

    struct Run {
        int calls, checks, counter;
    };
    for (Run run : {Run{5000, 8, 4992}, Run{5001, 9, 0}}) {
        fake_terminal_reset();
        search_break_counter = 0;
        for (int i = 0; i < run.calls; ++i) bisect(3, 3, 6, 6);
        EXPECT_EQ(fake_terminal().break_checks, run.checks);
        EXPECT_EQ(search_break_counter, run.counter);
    }
}

}  // namespace
