// The middle snake from distance rows against the step-by-step search: the
// same snake, level and number of steps on single boxes of every kind
// (whole pairs, sub-boxes that start and end anywhere, narrow and wide
// boxes, narrow boxes at the end of a largest file), and the same
// stretches in the same order from whole bisections that use the rows on
// every box or where the fast search chooses them; the sweeps on one
// thread and split into narrow stripes and short blocks on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_search.h"
#include "engine/rows_search.h"
#include "tests/engine/search_support.h"
#include "tests/support/fake_terminal.h"

namespace {

// The text with edits: replaced, deleted and inserted runs of 1 to
// longest bytes.
std::string edited(std::mt19937& rng, std::string text, int edits, int letters, int longest = 6) {
    for (int e = 0; e < edits; ++e) {
        const size_t at = std::uniform_int_distribution<size_t>(0, text.size())(rng);
        const int length = std::uniform_int_distribution<int>(1, longest)(rng);
        switch (rng() % 3) {
            case 0: text.replace(at, static_cast<size_t>(length), random_text(rng, length, letters)); break;
            case 1: text.erase(at, static_cast<size_t>(length)); break;
            default: text.insert(at, random_text(rng, length, letters)); break;
        }
    }
    if (text.size() > static_cast<size_t>(MAX_FILE_BYTES)) text.resize(MAX_FILE_BYTES);
    return text;
}

// Runs of one letter, of random lengths.
std::string runs(std::mt19937& rng, int length, int letters) {
    std::string text;
    while (static_cast<int>(text.size()) < length) {
        text.append(std::uniform_int_distribution<size_t>(1, 12)(rng),
                    static_cast<char>(rng() % letters));
    }
    text.resize(static_cast<size_t>(length));
    return text;
}

struct Box {
    int a, b, c, d;
};

std::string describe(const Box& box) {
    return "box (" + std::to_string(box.a) + ", " + std::to_string(box.b) + ", " +
           std::to_string(box.c) + ", " + std::to_string(box.d) + ")";
}

// The greedy search's snake, level and steps on the box, and the rows'.
struct Outcome {
    int x1, y1, x2, y2, level;
    int64_t steps;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "(" << o.x1 << ", " << o.y1 << ")-(" << o.x2 << ", " << o.y2 << ") level "
               << o.level << ", " << o.steps << " steps";
}

Outcome greedy_outcome(const Box& box) {
    Outcome o{};
    fake_terminal_reset();
    search_break_counter = 0;
    find_middle_snake(box.a, box.b, box.c, box.d, &o.x1, &o.y1, &o.x2, &o.y2);
    o.level = last_search_level;
    o.steps = static_cast<int64_t>(fake_terminal().break_checks) * 5001 + search_break_counter;
    return o;
}

int64_t steps_counted = 0;
void count_steps(int64_t steps) {
    EXPECT_GE(steps, 0);
    steps_counted += steps;
}

Outcome rows_outcome(const Box& box) {
    Outcome o{};
    last_search_level = -2;
    steps_counted = 0;
    const bool met = rows_middle_snake(box.a, box.b, box.c, box.d, &o.x1, &o.y1, &o.x2, &o.y2, 0,
                                       count_steps);
    o.steps = steps_counted;
    if (!met) {
        o.level = -3;
    } else {
        o.level = last_search_level;
    }
    return o;
}

// How the sweeps run: on one thread, or split into stripes of one or two
// words and blocks of a few rows (the ring of blocks wraps every few
// hundred rows) on 2 or more threads, or on threads in stripes of the
// default width and blocks of 7 rows;
// with every code the CPU has, the match words looked up in masks or made
// from the bytes.
struct Setting {
    int threads;
    int code;
    bool masks;
    bool default_split = false;
};

std::string describe(const Setting& s) {
    return std::to_string(s.threads) + " threads, code " + std::to_string(s.code) +
           (s.masks ? ", masks" : ", bytes") + (s.default_split ? ", default stripes" : "");
}

// The code and the match words of number i in turn.
Setting setting_of(int threads, int i) {
    const int codes = rows_search_set_code(-1) + 1;
    return {threads, i % codes, (i / codes) % 2 == 0};
}

// For the box numbered rotation, one thread and one other count, the code
// and match words in turn; where rotation is -1, every thread count, and
// every code and match words on one of them.
std::vector<Setting> settings(int rotation) {
    const int team = fast_search_team_size();
    std::vector<Setting> all;
    if (rotation >= 0) {
        all.push_back(setting_of(1, rotation));
        if (team > 1) all.push_back(setting_of(2 + rotation % (team - 1), rotation + 1));
        return all;
    }
    const int combinations = 2 * (rows_search_set_code(-1) + 1);
    for (int t = 1; t <= team; ++t) all.push_back(setting_of(t, t - 1));
    for (int i = team; i < combinations; ++i) all.push_back(setting_of(1, i));
    return all;
}

void use(const Setting& s) {
    fast_search_set_threads(s.threads);
    const bool split = s.threads > 1 && !s.default_split;
    rows_search_set_split(split ? 1 + s.threads % 2 : 0, split ? 8 : 0,
                          split ? 1 + s.threads % 3 * 3 : s.default_split ? 7 : 0);
    rows_search_set_code(s.code, s.masks);
}

void expect_same_snake(const std::string& what, const Box& box, int rotation = -1) {
    const Outcome expected = greedy_outcome(box);
    for (const Setting& setting : settings(rotation)) {
        use(setting);
        ASSERT_EQ(expected, rows_outcome(box)) << what << ", " << describe(box) << ", " << describe(setting);
    }
}

std::vector<Stretch> bisection(void (*search)(int, int, int, int), const Box& box) {
    received.clear();
    snake_receiver = record_stretch;
    search(box.a, box.b, box.c, box.d);
    snake_receiver = refine_and_report;
    return received;
}

class RowsSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_terminal_reset();
        rows_search_set_mode(ROWS_CHOSEN);
    }
    void TearDown() override {
        rows_search_set_mode(ROWS_CHOSEN);
        use({0, -1, true});
        snake_receiver = refine_and_report;
    }
};

// Boxes that the statement's cases single out: Myers' example, one
// replaced byte, one side a single byte, corners that match, no byte in
// common, delta of each parity and sign.
TEST_F(RowsSearchTest, SameSnakeOnSmallBoxes) {
    struct Case {
        std::string one, two;
    };
    const Case cases[] = {
        {"abcabba", "cbabac"}, {"X", "Y"},          {"abcXdYef", "abcPdQef"},
        {"a", "bbbabbb"},      {"bbbabbb", "a"},    {"abc", "abc"},
        {"aaaa", "bbbbbbb"},   {"aXbYc", "abc"},    {"abc", "aXbYcZ"},
        {"ab", "ba"},          {"aab", "abb"},      {std::string(70, 'x'), std::string(65, 'x')},
    };
    for (const Case& c : cases) {
        load_pair(c.one, c.two);
        expect_same_snake(c.one + " against " + c.two, {0, 0, count1, count2});
    }
}

// Thousands of boxes of every kind: random bytes of 1 to 256 letters,
// runs, edited copies (few and many edits, long cuts), sides from 1 to
// a few thousand, narrow, wide and square, and sub-boxes that start and
// end anywhere in the pair.
TEST_F(RowsSearchTest, SameSnakeOnBoxesOfEveryKind) {
    std::mt19937 rng(190);
    const int letter_counts[] = {1, 2, 3, 4, 256};
    const int boxes = 3000 / SCALE;
    for (int t = 0; t < boxes; ++t) {
        const int letters = letter_counts[t % 5];
        const int kind = (t / 5) % 6;
        const int largest = t % 50 == 0 ? 3000 : t % 7 == 0 ? 600 : 130;
        const int length = std::uniform_int_distribution<int>(1, largest)(rng);
        std::string one = kind == 5 ? runs(rng, length, letters) : random_text(rng, length, letters);
        std::string two;
        switch (kind) {
            case 0: two = random_text(rng, std::uniform_int_distribution<int>(1, largest)(rng), letters); break;
            case 1: two = edited(rng, one, 1 + length / 40, letters); break;
            case 2: two = edited(rng, one, 1 + length / 6, letters); break;
            case 3: two = edited(rng, one, 1 + t % 4, letters, 200); break;
            case 4: two = random_text(rng, std::uniform_int_distribution<int>(1, 8)(rng), letters); break;
            default: two = runs(rng, std::uniform_int_distribution<int>(1, largest)(rng), letters); break;
        }
        if (t % 2) std::swap(one, two);
        if (one.empty()) one = "p";
        if (two.empty()) two = "q";
        load_pair(one, two);
        Box box{0, 0, count1, count2};
        if (t % 3 == 0) {
            // A sub-box anywhere in the pair, both sides non-empty.
            box.a = std::uniform_int_distribution<int>(0, count1 - 1)(rng);
            box.c = std::uniform_int_distribution<int>(box.a + 1, count1)(rng);
            box.b = std::uniform_int_distribution<int>(0, count2 - 1)(rng);
            box.d = std::uniform_int_distribution<int>(box.b + 1, count2)(rng);
        }
        expect_same_snake("box " + std::to_string(t), box, t);
        if (HasFatalFailure()) return;
    }
}

// Narrow boxes at the end of a largest file, where the greedy search's
// forward entries past the box's end grow beyond 16 bits, and wide ones.
TEST_F(RowsSearchTest, SameSnakeOnNarrowBoxesAtTheEndOfALargestFile) {
    std::mt19937 rng(1901);
    struct Case {
        int width, height, letters;
    };
    for (const Case& t : {Case{100, 400, 256}, Case{3, 3000, 2}, Case{40, 2000, 4},
                          Case{1, 700, 256}, Case{300, 300, 2}, Case{2000, 60, 4}}) {
        const int height = std::max(t.height / SCALE, 50);
        load_pair(random_text(rng, MAX_FILE_BYTES, t.letters), random_text(rng, height, t.letters));
        for (const Box box : {Box{MAX_FILE_BYTES - t.width, 0, MAX_FILE_BYTES, height},
                              Box{MAX_FILE_BYTES - t.width, height / 2, MAX_FILE_BYTES, height}}) {
            expect_same_snake("narrow box", box);
            if (HasFatalFailure()) return;
        }
        load_pair(random_text(rng, height, t.letters), random_text(rng, MAX_FILE_BYTES, t.letters));
        expect_same_snake("wide box", {0, MAX_FILE_BYTES - t.width, height, MAX_FILE_BYTES});
        if (HasFatalFailure()) return;
    }
}

// Rows of over a hundred words on one thread, every code with the match
// words looked up and made from the bytes (which the wide codes make a
// part of a row at a time): edited copies that meet in the middle, so
// that the words of both halves of a row count, with sides that are no
// multiple of 8 words or of such a part.
TEST_F(RowsSearchTest, SameSnakeOnLongRowsOfOneStripe) {
    std::mt19937 rng(1904);
    struct Case {
        int n, letters, edits;
    };
    const Case cases[] = {{9001, 256, 300}, {8250, 2, 150}};
    for (const Case& c : cases) {
        const std::string one = random_text(rng, c.n, c.letters);
        load_pair(one, edited(rng, one, c.edits, c.letters));
        const Box box{0, 0, count1, count2};
        const Outcome expected = greedy_outcome(box);
        for (int code = 0; code <= rows_search_set_code(-1); ++code) {
            for (bool masks : {true, false}) {
                const Setting setting{1, code, masks};
                use(setting);
                ASSERT_EQ(expected, rows_outcome(box)) << describe(box) << ", " << describe(setting);
            }
        }
        if (SCALE > 1) break;  // (slow under the sanitizers)
    }
}

// Boxes wide enough for stripes of the default width and tall enough for
// the ring of blocks to wrap, with sides that are no multiple of 64 or of
// the block: the last stripe's short word, the hand-over across the
// ring's wrap and a last block cut short, on every code.
TEST_F(RowsSearchTest, SameSnakeOnStripedBoxesWhoseRingWraps) {
    std::mt19937 rng(1903);
    struct Case {
        int n, m, letters;
    };
    const Case cases[] = {{4097, 2600, 256}, {4160, 1153, 4}, {4223, 3000, 2}, {8191, 1100, 256}};
    const int team = fast_search_team_size();
    if (team < 2) GTEST_SKIP() << "one processor: no stripes";
    int turn = 0;
    for (const Case& c : cases) {
        load_pair(random_text(rng, c.n, c.letters), random_text(rng, c.m, c.letters));
        const Box box{0, 0, count1, count2};
        const Outcome expected = greedy_outcome(box);
        for (int threads : {2, team}) {
            Setting setting = setting_of(threads, turn++);
            setting.default_split = true;
            use(setting);
            ASSERT_EQ(expected, rows_outcome(box)) << describe(box) << ", " << describe(setting);
        }
        if (SCALE > 1) break;  // (slow under the sanitizers)
    }
}

// The expected time of the rows follows the speed of the boxes searched
// so far, a box larger than all before them taking their place, and a
// small one moving it a little.
TEST_F(RowsSearchTest, ExpectedTimeFollowsTheSpeedOfTheBoxesSoFar) {
    const int64_t n = 200000;
    const double words = static_cast<double>(rows_search_words(n, n));
    struct Case {
        const char* name;
        double earlier_words, words, seconds_per_word, low, high;
    };
    const Case cases[] = {
        {"a box larger than all before", 1e12, 5e10, 1e-10, 0.99e-10, 1.01e-10},
        {"a box of half the mean", 1e12, 5e8, 1e-10, 0.59e-10, 0.61e-10},
        {"a small box, one eleventh of the words so far", 0, 1e6, 1e-6, 9.0e-8, 9.5e-8},
    };
    for (const Case& c : cases) {
        rows_search_note_speed(0, 0);
        // A mean of earlier_words at 0.2e-10 seconds a word.
        if (c.earlier_words > 0) rows_search_note_speed(c.earlier_words, c.earlier_words * 0.2e-10);
        rows_search_note_speed(c.words, c.words * c.seconds_per_word);
        const double per_word = rows_search_expected_seconds(n, n) / words;
        EXPECT_GT(per_word, c.low) << c.name;
        EXPECT_LT(per_word, c.high) << c.name;
    }
    rows_search_note_speed(0, 0);
}

// Searches of fewer than 65,536 row words have a speed of their own: small
// boxes begin dearer per word, small ones noted slow leave the expected
// time of a large box as it was, and a large one noted fast leaves that of
// a small box.
TEST_F(RowsSearchTest, SmallBoxesHaveASpeedOfTheirOwn) {
    const int64_t small = 40, large = 20000;  // the sides of square boxes
    const double small_words = static_cast<double>(rows_search_words(small, small));
    const double large_words = static_cast<double>(rows_search_words(large, large));
    ASSERT_LT(small_words, 65536);
    ASSERT_GE(large_words, 65536);
    auto per_word = [](int64_t side, double words) { return rows_search_expected_seconds(side, side) / words; };
    rows_search_note_speed(0, 0);
    const double large_first = per_word(large, large_words);
    EXPECT_GT(per_word(small, small_words), 2 * large_first);
    for (int i = 0; i < 1000; ++i) rows_search_note_speed(small_words, small_words * 50e-9);
    EXPECT_DOUBLE_EQ(large_first, per_word(large, large_words));
    EXPECT_GT(per_word(small, small_words), 40e-9);
    rows_search_note_speed(100 * large_words, 100 * large_words * 0.1e-9);
    EXPECT_GT(per_word(small, small_words), 40e-9);
    EXPECT_LT(per_word(large, large_words), 0.2e-9);
    rows_search_note_speed(0, 0);
}

// Whole bisections, the rows on every box or where the fast search
// chooses them, on every thread count: the step-by-step search's
// stretches in its order, and its break checks on the same steps.
TEST_F(RowsSearchTest, SameStretchesAndBreakChecksFromWholeBisections) {
    std::mt19937 rng(1902);
    const int size = 2500 / SCALE;
    const std::string base = random_text(rng, size, 256);
    // Where the fast search chooses, a pair whose greedy search is cheap
    // never goes to the rows, and an unrelated pair does.
    enum Rows { ANY, NONE, SOME };
    struct Kind {
        std::string name, one, two;
        Rows chosen;
    };
    const Kind kinds[] = {
        {"20 edits", base, edited(rng, base, 20, 256), NONE},
        {"5 percent", base, edited(rng, base, size / 60, 256), ANY},
        {"long cuts", base, edited(rng, base, 4, 256, 300), ANY},
        {"2 letters", random_text(rng, size, 2), random_text(rng, size + 31, 2), ANY},
        {"4 letters edited", random_text(rng, size, 4), "", ANY},
        {"runs", runs(rng, size, 3), runs(rng, size - 40, 3), ANY},
        {"unrelated", random_text(rng, size, 256), random_text(rng, size - 7, 256), SOME},
    };
    for (Kind k : kinds) {
        if (k.two.empty()) k.two = edited(rng, k.one, size / 10, 4);
        load_pair(k.one, k.two);
        const Box box{0, 0, count1, count2};
        fake_terminal_reset();
        search_break_counter = 1234;
        const std::vector<Stretch> expected = bisection(bisect, box);
        const int checks = fake_terminal().break_checks;
        const int16_t counter = search_break_counter;
        for (int mode : {ROWS_ALWAYS, ROWS_CHOSEN}) {
            for (const Setting& setting : settings(-1)) {
                rows_search_set_mode(mode);
                use(setting);
                fake_terminal_reset();
                search_break_counter = 1234;
                rows_search_counts = RowsSearchCounts();
                const std::string what = k.name + (mode == ROWS_ALWAYS ? ", rows always" : ", chosen") +
                                         ", " + describe(setting);
                ASSERT_EQ(expected, bisection(fast_bisect, box)) << what;
                EXPECT_EQ(checks, fake_terminal().break_checks) << what;
                EXPECT_EQ(counter, search_break_counter) << what;
                if (mode == ROWS_ALWAYS || k.chosen == SOME) {
                    EXPECT_GT(rows_search_counts.boxes, 0) << what;
                } else if (k.chosen == NONE && SCALE == 1) {
                    // (The choice weighs times: a run held up at the wrong
                    // moment may send a box to the rows; three in a row
                    // would not be. Under the sanitizers the greedy steps
                    // are several times slower against the rows than the
                    // choice's costs assume, and small boxes do go there.)
                    for (int again = 0; again < 2 && rows_search_counts.boxes > 0; ++again) {
                        rows_search_counts = RowsSearchCounts();
                        ASSERT_EQ(expected, bisection(fast_bisect, box)) << what;
                    }
                    EXPECT_EQ(rows_search_counts.boxes, 0) << what;
                }
            }
        }
    }
}

// A block moved from the start to the end: the fronts of the greedy
// search look like those of unrelated bytes until, at the level of the
// block's length, they meet at once. With the block just longer than the
// level of the first weighing, the box stays with the greedy search all
// the same (a bound on its distance says it is about to meet), on one
// thread and on all.
TEST_F(RowsSearchTest, ABlockMovedFarStaysWithTheGreedySearch) {
    std::mt19937 rng(1905);
    const int n = 12000;
    const int64_t first_weighing = rows_search_budget(n, n) / 16;
    int level = 0;
    while (int64_t{level + 1} * (level + 2) / 2 <= first_weighing) ++level;
    const int block = level + level / 10 + 8;
    std::string one = random_text(rng, n, 256);
    one[0] = 'a';
    one[n - 1] = 'z';
    const std::string two = one.substr(static_cast<size_t>(block)) + one.substr(0, static_cast<size_t>(block));
    load_pair(one, two);
    const Box box{0, 0, count1, count2};
    const std::vector<Stretch> expected = bisection(bisect, box);
    for (int threads : {1, fast_search_team_size()}) {
        use({threads, -1, true});
        // (The choice weighs times: three runs held up at the wrong moment
        // in a row would not be.)
        for (int run = 0; run < 3; ++run) {
            rows_search_counts = RowsSearchCounts();
            ASSERT_EQ(expected, bisection(fast_bisect, box)) << threads << " threads";
            if (rows_search_counts.boxes == 0) break;
        }
        EXPECT_EQ(0, rows_search_counts.boxes) << threads << " threads, a block of " << block;
    }
}

}  // namespace

namespace {

// Boxes where the part of a row that can hold F within the level grows,
// shrinks and grows back, and reaches far past a stretch of words that
// cannot (a copied block off the main diagonal, which a range ending
// where the cells near the start corner run out would miss): every
// stripe goes out of range and comes back on some thread count, with
// stripes of one or two words and blocks of a few rows.
TEST_F(RowsSearchTest, SameSnakeWhereTheRowsThatCanReachTheLevelGrowShrinkAndGrowBack) {
    std::mt19937 rng(1904);
    const int size = std::max(2400 / SCALE, 300);
    // A block copied between unlike stretches: the rows' range follows it
    // away from the start corner, then shrinks again after its end.
    auto copied_block = [&](int letters, int before1, int before2) {
        const std::string block = random_text(rng, size / 3, letters);
        return std::pair{random_text(rng, before1, letters) + block + random_text(rng, size, letters),
                         random_text(rng, before2, letters) + block + random_text(rng, size, letters)};
    };
    const std::string first = random_text(rng, size / 2, 256), second = random_text(rng, size / 2, 256);
    const std::string moved = random_text(rng, size / 2, 256);
    const std::string base = random_text(rng, size, 256);
    struct Case {
        std::string name;
        std::pair<std::string, std::string> pair;
    };
    std::vector<Case> cases = {
        {"a block copied just below the main diagonal", copied_block(256, size / 12, size / 30)},
        {"a block copied just above it, 4 letters", copied_block(4, size / 30, size / 10)},
        {"a block copied far from the start corner", copied_block(256, size / 3, 0)},
        {"a block moved to the front", {random_text(rng, size / 6, 256) + moved + base, moved + base}},
        {"halves swapped", {first + second, second + first}},
        // The right end of the rows is in range while the last block of the
        // first side matches the first of the second, and never again: its
        // words hold what they held then.
        {"three blocks in reverse order, edited",
         {first + moved.substr(0, size / 16) + second,
          edited(rng, second, 6, 256, 3) + moved.substr(0, size / 16) + edited(rng, first, 6, 256, 3)}},
        {"a long insertion in an edited copy",
         {base, edited(rng, base.substr(0, size / 3), 8, 256) + random_text(rng, size / 2, 256) +
                    edited(rng, base.substr(size / 3), 8, 256)}},
        {"runs of 2 letters", {runs(rng, size, 2), runs(rng, size, 2)}},
        {"random text of 2 letters", {random_text(rng, size, 2), random_text(rng, size - 90, 2)}},
        {"random text of 3 letters", {random_text(rng, size, 3), random_text(rng, size + 70, 3)}},
        {"random text of 4 letters", {random_text(rng, size, 4), random_text(rng, size / 2, 4)}},
        {"a large delta, the second side longer", {random_text(rng, size / 12, 4), random_text(rng, size, 4)}},
        {"a large delta, the first side longer", {random_text(rng, size, 256), random_text(rng, size / 15, 256)}},
    };
    for (int i = 0, count = static_cast<int>(cases.size()); i < count; ++i) {
        // Each the other way round as well (the reverse sweep's shape).
        cases.push_back({cases[i].name + ", sides swapped", {cases[i].pair.second, cases[i].pair.first}});
    }
    for (const Case& c : cases) {
        load_pair(c.pair.first, c.pair.second);
        expect_same_snake(c.name, {0, 0, count1, count2});
        if (HasFatalFailure()) return;
        // A box inside the pair, off its corners.
        expect_same_snake(c.name + ", inner box", {count1 / 7, count2 / 9, count1 - count1 / 11, count2 - 3});
        if (HasFatalFailure()) return;
    }
}

// Three blocks in the reverse order, with a few edits: the rows' range
// reaches the right end of the first side while its last block matches
// the start of the second, and leaves it, so that the last row's words
// there hold the bits of rows long before (a few boxes in a hundred meet
// where reading them would show a false end of a diagonal).
TEST_F(RowsSearchTest, SameSnakeOnBlocksInReverseOrder) {
    std::mt19937 rng(1907);
    const int boxes = 400 / SCALE;
    for (int t = 0; t < boxes; ++t) {
        const std::string p = random_text(rng, 150 + static_cast<int>(rng() % 50), 256);
        const std::string q = random_text(rng, 1 + static_cast<int>(rng() % 40), 256);
        const std::string r = random_text(rng, 150 + static_cast<int>(rng() % 50), 256);
        load_pair(p + q + r, edited(rng, r + q + p, 3, 256, 30));
        expect_same_snake("blocks " + std::to_string(t), {0, 0, count1, count2}, t);
        if (HasFatalFailure()) return;
    }
}

// A box whose first side is over 32 KiB (32-bit entries, the match words
// made from the bytes) and whose rows reach the level only over the
// first half of their words.
TEST_F(RowsSearchTest, SameSnakeOnAWideBoxWhoseRowsReachTheLevelOverHalfTheirWords) {
    std::mt19937 rng(1905);
    const std::string one = random_text(rng, 33000, 256), two = random_text(rng, 2400 / SCALE, 256);
    set_image(image1, count1, one);
    set_image(image2, count2, two);
    wide_forward_diagonals.assign(one.size() + two.size() + 3, 0x5A5A5A5A);
    wide_reverse_diagonals.assign(one.size() + two.size() + 3, 0x5A5A5A5A);
    search_minimal = true;
    expect_same_snake("wide box", {0, 0, count1, count2}, 1);
    search_minimal = false;
}

// On unrelated bytes the cells within the level fill about half the box:
// the collecting sweeps compute about half their rows' words, so the
// three sweeps cost about two sweeps of the whole box.
TEST_F(RowsSearchTest, CollectingSweepsComputeAboutHalfTheWordsOfAnUnrelatedBox) {
    std::mt19937 rng(1906);
    const int n = 3000, m = 2800;
    load_pair(random_text(rng, n, 256), random_text(rng, m, 256));
    for (int threads : {1, fast_search_team_size()}) {
        use({threads, -1, true});
        rows_search_counts = RowsSearchCounts();
        rows_outcome({0, 0, count1, count2});
        const double whole = static_cast<double>(m) * ((n + 63) / 64);
        EXPECT_LT(static_cast<double>(rows_search_counts.words), 2.2 * whole) << threads << " threads";
        EXPECT_GT(static_cast<double>(rows_search_counts.words), 1.8 * whole) << threads << " threads";
    }
}

}  // namespace

namespace {

// The search of a box that a middle snake halved meets by half the level
// of the box's own search: where the greedy steps to that level would
// cost well over the rows, the rows take the half before any greedy step
// (an unrelated pair: the first three generations of halves at least, of
// 500 bytes and more), and where they would not, the greedy search keeps
// it (a copy with edits at about a fifth of its bytes, whose first halves take
// fewer greedy steps than the rows' cost and twice as many levels would
// take more than twice it: none is handed over at once, however the first
// box went).
TEST_F(RowsSearchTest, HalvesGoToTheRowsAtOnceWhereTheirLevelSaysTheyPay) {
    std::mt19937 rng(1907);
    const std::string unrelated_one = random_text(rng, 4000, 256);
    const std::string unrelated_two = random_text(rng, 4000, 256);
    const std::string base = random_text(rng, 16000, 256);
    const std::string copy = edited(rng, base, 3000, 256, 1);
    struct Case {
        const char* name;
        const std::string &one, &two;
        long fewest, most;
    };
    const Case cases[] = {{"unrelated", unrelated_one, unrelated_two, 14, INT32_MAX},
                          {"edited copy", base, copy, 0, 0}};
    for (const Case& c : cases) {
        load_pair(c.one, c.two);
        const Box box{0, 0, count1, count2};
        const std::vector<Stretch> expected = bisection(bisect, box);
        for (int threads : {1, fast_search_team_size()}) {
            use({threads, -1, true});
            rows_search_counts = RowsSearchCounts();
            ASSERT_EQ(expected, bisection(fast_bisect, box)) << c.name << ", " << threads << " threads";
            EXPECT_GE(rows_search_counts.at_once, c.fewest) << c.name << ", " << threads << " threads";
            EXPECT_LE(rows_search_counts.at_once, c.most) << c.name << ", " << threads << " threads";
        }
    }
}

}  // namespace
