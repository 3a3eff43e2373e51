// The fast search against the step-by-step search: the same stretches, in
// the same order, on random pairs of every edit kind and alphabet size, on
// the benchmark's pair kinds and on narrow boxes at the end of a largest
// file. Every comparison runs every code path the CPU has (each one forced,
// and the choice from the data) with every thread count the machine allows,
// levels split into small shares so that small pairs are split too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_search.h"
#include "tests/engine/search_support.h"
#include "tests/support/fake_terminal.h"

namespace {

// The box between the common prefix and suffix, as compare_pair searches it.
struct Box {
    int a, b, c, d;
};

Box stripped_box() {
    int p = 0;
    while (p < count1 && p < count2 && image1.bytes[p + 1] == image2.bytes[p + 1]) ++p;
    int s = 0;
    while (count1 - s > p && count2 - s > p && image1.bytes[count1 - s] == image2.bytes[count2 - s])
        ++s;
    return {p, p, count1 - s, count2 - s};
}

std::vector<Stretch> run_search(void (*search)(int, int, int, int), const Box& box) {
    received.clear();
    snake_receiver = record_stretch;
    search(box.a, box.b, box.c, box.d);
    snake_receiver = refine_and_report;
    return received;
}

// A relative of the text: edits replaced, deleted or inserted bytes (or
// short runs of them).
std::string mutate(std::mt19937& rng, const std::string& text, int edits, int letters) {
    std::string out = text;
    std::uniform_int_distribution<int> letter(0, letters - 1);
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> run(1, 6);
    for (int e = 0; e < edits; ++e) {
        size_t at = std::uniform_int_distribution<size_t>(0, out.size())(rng);
        int length = run(rng);
        switch (kind(rng)) {
            case 0:
                for (int i = 0; i < length && at + i < out.size(); ++i)
                    out[at + i] = static_cast<char>(letter(rng));
                break;
            case 1:
                out.erase(at, static_cast<size_t>(length));
                break;
            default:
                for (int i = 0; i < length; ++i)
                    out.insert(out.begin() + static_cast<long>(at), static_cast<char>(letter(rng)));
                break;
        }
    }
    if (out.size() > static_cast<size_t>(MAX_FILE_BYTES)) out.resize(MAX_FILE_BYTES);
    return out;
}

// Long stretches deleted or inserted: the sub-boxes of the recursion then
// end where forward snakes run into their edges.
std::string cut_and_paste(std::mt19937& rng, const std::string& text, int blocks, int letters) {
    std::string out = text;
    for (int e = 0; e < blocks; ++e) {
        size_t at = std::uniform_int_distribution<size_t>(0, out.size())(rng);
        int length = std::uniform_int_distribution<int>(20, 320)(rng);
        if (rng() % 2) {
            out.erase(at, static_cast<size_t>(length));
        } else {
            out.insert(at, random_text(rng, length, letters));
        }
    }
    if (out.size() > static_cast<size_t>(MAX_FILE_BYTES)) out.resize(MAX_FILE_BYTES);
    return out;
}

// A block of the text moved elsewhere.
std::string move_block(std::mt19937& rng, const std::string& text, int length) {
    std::string out = text;
    size_t from = std::uniform_int_distribution<size_t>(0, out.size() - length)(rng);
    std::string block = out.substr(from, static_cast<size_t>(length));
    out.erase(from, static_cast<size_t>(length));
    size_t to = std::uniform_int_distribution<size_t>(0, out.size())(rng);
    out.insert(to, block);
    return out;
}

// One way to run the fast search: a code path, a thread count, and for
// the AVX2 passes how wide blocks get their bytes (a FastPermutes).
struct Setting {
    int path;
    int threads;
    int permutes = PERMUTES_CHOSEN;
};

// Every path with every thread count; or, for the pair numbered rotation
// (of thousands), every path with one thread and with one other count, the
// counts taking turns from pair to pair. Where the CPU has the permutes,
// the AVX2 path also runs with gathers only and with permutes only.
std::vector<Setting> every_setting(int rotation = -1) {
    std::vector<Setting> settings;
    const int team = fast_search_team_size();
    std::vector<Setting> kinds;
    for (int path = FAST_AUTO; path <= fast_search_best_path(); ++path) kinds.push_back({path, 0});
    if (fast_search_best_path() == FAST_AVX2 && fast_avx2_can_permute()) {
        kinds.push_back({FAST_AVX2, 0, PERMUTES_NEVER});
        kinds.push_back({FAST_AVX2, 0, PERMUTES_ALWAYS});
    }
    for (const Setting& kind : kinds) {
        if (rotation < 0) {
            for (int threads = 1; threads <= team; ++threads) {
                settings.push_back({kind.path, threads, kind.permutes});
            }
        } else {
            settings.push_back({kind.path, 1, kind.permutes});
            if (team > 1) settings.push_back({kind.path, 2 + rotation % (team - 1), kind.permutes});
        }
    }
    return settings;
}

std::string describe(const Setting& s) {
    const char* path = s.path == FAST_AUTO ? "chosen" : s.path == FAST_PORTABLE ? "portable" : "AVX2";
    const char* picks = s.permutes == PERMUTES_NEVER    ? " with gathers only"
                        : s.permutes == PERMUTES_ALWAYS ? " with permutes only"
                                                        : "";
    return std::string(path) + " path" + picks + ", " + std::to_string(s.threads) + " threads";
}

// Levels of 128 entries and more are split, into shares of 64; the spans
// of the runs are 1, 3 or the default 30 levels long by the thread count,
// so that runs of every shape (many short spans, a margin of 0 to 29
// entries, a test flagging the first, a middle or the last span) meet the
// tests.
void apply(const Setting& s) {
    ASSERT_TRUE(fast_search_set_path(s.path));
    fast_search_set_permutes(s.permutes);
    fast_search_set_threads(s.threads);
    fast_search_set_threaded_level(s.threads > 1 ? 128 : 0, s.threads > 1 ? 64 : 0);
    fast_search_set_span_levels(s.threads % 3 == 0 ? 1 : s.threads % 3 == 1 ? 3 : 0);
}

// Compares the fast search in every setting with the step-by-step search
// on the box (by default the loaded pair's stripped box).
void expect_same_search(const std::string& what, Box box, int rotation = -1) {
    std::vector<Stretch> expected = run_search(bisect, box);
    for (const Setting& setting : every_setting(rotation)) {
        apply(setting);
        std::vector<Stretch> got = run_search(fast_bisect, box);
        ASSERT_EQ(expected, got) << what << ", " << describe(setting) << ", box (" << box.a
                                 << ", " << box.b << ", " << box.c << ", " << box.d << ")";
    }
}

void expect_same_search(const std::string& what, int rotation = -1) {
    expect_same_search(what, stripped_box(), rotation);
}

class FastSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_terminal_reset();
        fast_search_set_path(-1);
        fast_search_set_threads(0);
    }
    void TearDown() override {
        fast_search_set_path(-1);
        fast_search_set_permutes(PERMUTES_CHOSEN);
        fast_search_set_threads(0);
        fast_search_set_threaded_level(0);
        fast_search_set_span_levels(0);
        snake_receiver = refine_and_report;
    }
};

// The middle snake itself, and the level it was found at, on single boxes
// that are not stripped: corners that match, empty sides, Myers' example.
TEST_F(FastSearchTest, MiddleSnakeMatchesOnSingleBoxes) {
    struct Case {
        std::string one, two;
    };
    std::string long_a(200, 'a');
    std::vector<Case> cases = {
        {"abcabba", "cbabac"},
        {"abcXdYef", "abcPdQef"},
        {long_a, long_a + "b"},
        {long_a + "x" + long_a, long_a + long_a},
        {std::string(100, 'x'), std::string(70, 'y')},
        {"", std::string(80, 'q')},
    };
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        int letters = (i % 4 == 0) ? 1 : (i % 4 == 1) ? 2 : (i % 4 == 2) ? 4 : 256;
        std::string one = random_text(rng, 30 + i * 7, letters);
        cases.push_back({one, mutate(rng, one, 1 + i, letters)});
    }
    for (const Case& c : cases) {
        load_pair(c.one, c.two);
        int e[4], g[4];
        find_middle_snake(0, 0, count1, count2, &e[0], &e[1], &e[2], &e[3]);
        int expected_level = last_search_level;
        for (const Setting& setting : every_setting()) {
            apply(setting);
            fast_find_middle_snake(0, 0, count1, count2, &g[0], &g[1], &g[2], &g[3]);
            ASSERT_EQ(std::vector<int>(e, e + 4), std::vector<int>(g, g + 4))
                << c.one.size() << " against " << c.two.size() << ", " << describe(setting);
            ASSERT_EQ(expected_level, last_search_level) << describe(setting);
        }
    }
}

// Thousands of random pairs: each edit kind (scattered edits, many edits,
// unrelated, a moved block, long cuts and insertions), alphabets of 1, 2, 4
// and 256 letters, sizes from a few bytes to the largest file.
TEST_F(FastSearchTest, SameStretchesOnRandomPairs) {
    std::mt19937 rng(20240611);
    const int letter_counts[] = {1, 2, 4, 256};
    const int pairs = 1200 / SCALE;
    for (int i = 0; i < pairs; ++i) {
        int letters = letter_counts[i % 4];
        int size_class = (i / 4) % 6;
        int kind = (i / 24) % 5;
        // Few edits reach the largest sizes; many edits and unrelated pairs,
        // whose step-by-step search takes quadratic time, stay smaller.
        int largest = kind == 0 || kind == 3 ? (i % 3 == 0 ? MAX_FILE_BYTES / SCALE : 6000)
                      : kind == 1 ? 1500 : kind == 2 ? 800 : 3000;
        int length = size_class < 3 ? std::uniform_int_distribution<int>(0, 40)(rng) + size_class * 60
                     : size_class < 5 ? std::uniform_int_distribution<int>(200, 800)(rng)
                                      : std::uniform_int_distribution<int>(800, largest)(rng);
        std::string one = random_text(rng, length, letters);
        std::string two;
        switch (kind) {
            case 0: two = mutate(rng, one, 1 + std::min(length / 50, 30), letters); break;
            case 1: two = mutate(rng, one, 1 + length / 8, letters); break;
            case 2: two = random_text(rng, std::uniform_int_distribution<int>(0, length + 20)(rng), letters); break;
            case 3:
                two = length > 20 ? move_block(rng, one, std::min(length / 5, 1000))
                                  : mutate(rng, one, 2, letters);
                break;
            default: two = cut_and_paste(rng, one, 1 + i % 4, letters); break;
        }
        load_pair(one, two);
        expect_same_search("pair " + std::to_string(i), i);
        if (HasFatalFailure()) return;
    }
}

// Long cuts and insertions in pairs of a few thousand bytes: the boxes of
// the recursion end where a middle snake begins, and forward snakes that
// run into a box's edge must stop there, though the next bytes match.
TEST_F(FastSearchTest, SameStretchesAroundLongCutsAndInsertions) {
    std::mt19937 rng(4711);
    const int letter_counts[] = {2, 4, 256};
    const int pairs = 240 / SCALE;
    for (int i = 0; i < pairs; ++i) {
        int letters = letter_counts[i % 3];
        std::string one = random_text(rng, std::uniform_int_distribution<int>(500, 3000)(rng), letters);
        load_pair(one, cut_and_paste(rng, one, 1 + i % 4, letters));
        expect_same_search("pair " + std::to_string(i), i);
        if (HasFatalFailure()) return;
    }
}

// Smaller instances of the pair kinds that the benchmark measures; the
// unrelated pairs have levels large enough to be split across threads.
TEST_F(FastSearchTest, SameStretchesOnBenchmarkKinds) {
    std::mt19937 rng(99);
    const int size = 3000 / SCALE;
    std::string base = random_text(rng, size, 256);
    struct Kind {
        std::string name;
        std::string one, two;
    };
    std::vector<Kind> kinds = {
        {"identical", base, base},
        {"one byte", base, [&] { std::string t = base; t[size / 2] ^= 1; return t; }()},
        {"20 edits", base, mutate(rng, base, 20, 256)},
        {"5 percent", base, mutate(rng, base, size / 20 / 3, 256)},
        {"moved block", base, move_block(rng, base, size / 3)},
        {"2 letters", random_text(rng, size, 2), random_text(rng, size, 2)},
        {"unrelated", random_text(rng, size, 256), random_text(rng, size, 256)},
    };
    for (const Kind& k : kinds) {
        load_pair(k.one, k.two);
        expect_same_search(k.name);
    }
}

// The largest files with a few edits: long snakes over diagonals that run
// past 16-bit index range.
TEST_F(FastSearchTest, SameStretchesOnLargestFiles) {
    std::mt19937 rng(5);
    for (int letters : {2, 256}) {
        std::string one = random_text(rng, MAX_FILE_BYTES, letters);
        load_pair(one, mutate(rng, one, 40, letters));
        expect_same_search("largest, " + std::to_string(letters) + " letters");
        std::string two = one.substr(0, 200) + random_text(rng, 300, letters) + one.substr(200);
        two.resize(MAX_FILE_BYTES);
        load_pair(one, two);
        expect_same_search("largest with insertion");
    }
}

// Pairs whose levels are wide enough to be split across threads with the
// default shares as well; a path the CPU lacks is refused.
TEST_F(FastSearchTest, WideLevelsWithDefaultShares) {
    std::mt19937 rng(3);
    const int size = 3500 / SCALE;
    std::vector<std::pair<std::string, std::string>> pairs = {
        {random_text(rng, size, 256), random_text(rng, size, 256)},
        {random_text(rng, size, 2), random_text(rng, size + 17, 2)},
    };
    std::string base = random_text(rng, size, 4);
    pairs.push_back({base, mutate(rng, base, size / 30, 4)});
    EXPECT_FALSE(fast_search_set_path(fast_search_best_path() + 1));
    for (const auto& [one, two] : pairs) {
        load_pair(one, two);
        Box box = stripped_box();
        std::vector<Stretch> expected = run_search(bisect, box);
        for (const Setting& setting : every_setting()) {
            apply(setting);
            fast_search_set_threaded_level(0, 0);
            ASSERT_EQ(expected, run_search(fast_bisect, box)) << describe(setting);
        }
    }
}

// Narrow boxes at the end of a largest file: on the diagonals that pass
// the box's end the forward positions keep growing past 32,767. The search
// goes on step by step from there and reads no byte outside the images
// (the sanitizer build checks that); it hands over the stretches of the
// step-by-step search, which are equal bytes inside the box, in order.
TEST_F(FastSearchTest, NarrowBoxesAtTheEndOfALargestFile) {
    std::mt19937 rng(17);
    struct Case {
        int width, height, letters;
    };
    for (const Case& t : {Case{100, 400, 256}, Case{3, 5000, 2}, Case{40, 2000, 4},
                          Case{1, 700, 256}, Case{300, 300, 2}}) {
        const int height = std::max(t.height / SCALE, 100);
        load_pair(random_text(rng, MAX_FILE_BYTES, t.letters), random_text(rng, height, t.letters));
        const Box box = {MAX_FILE_BYTES - t.width, 0, MAX_FILE_BYTES, height};
        const std::string what = "box " + std::to_string(t.width) + " by " +
                                 std::to_string(height);
        expect_same_search(what, box);
        if (HasFatalFailure()) return;
        int next1 = box.a + 1, next2 = box.b + 1;
        for (const Stretch& st : run_search(bisect, box)) {
            ASSERT_GE(st.start1, next1) << what;
            ASSERT_GE(st.start2, next2) << what;
            ASSERT_LE(st.start1 + st.length - 1, box.c) << what;
            ASSERT_LE(st.start2 + st.length - 1, box.d) << what;
            for (int i = 0; i < st.length; ++i) {
                ASSERT_EQ(image1.bytes[st.start1 + i], image2.bytes[st.start2 + i]) << what;
            }
            next1 = st.start1 + st.length;
            next2 = st.start2 + st.length;
        }
    }
}

// One block of sixteen lanes of each AVX2 pass, its lowest position at
// base and its highest at base + spread: the bytes of blocks within 32
// bytes are picked by shuffles, those within 256 by permutes where the
// CPU has them, wider ones by gathers. Only the lane at the highest
// position starts a snake (five equal byte pairs); its neighbouring byte
// in the first image differs, so a lane that reads one byte beside its
// own misses the snake.
TEST_F(FastSearchTest, Avx2PassesOnBlocksAtTheEdgesOfTheirWindows) {
    if (fast_search_best_path() != FAST_AVX2) GTEST_SKIP() << "no AVX2 on this CPU";
    constexpr int LANES = 16;
    constexpr int SIZE = 1000;
    constexpr int PAD = 65536 + 64;
    constexpr int BASE = 100;
    const std::string snake = "MNOPQ";
    const int saved_permutes = fast_avx2_permutes;
    for (bool forward : {true, false}) {
        for (int spread : {31, 32, 255, 256, 257}) {
            for (int permutes : {PERMUTES_NEVER, PERMUTES_ALWAYS}) {
                // Lane 0 at the highest position, lanes 1 to 15 at base + 14
                // down to base, y = x + 2j.
                int x[LANES];
                x[0] = BASE + spread;
                for (int j = 1; j < LANES; ++j) x[j] = BASE + LANES - 1 - j;
                // The entries of the level before that give those starts:
                // forward x = max(prev[j + 1] + 1, prev[j]), reverse x =
                // min(prev[j + 1], prev[j] - 1).
                int16_t prev[LANES + 1];
                for (int j = 0; j < LANES; ++j) {
                    prev[forward ? j : j + 1] = static_cast<int16_t>(x[j]);
                }
                prev[forward ? LANES : 0] = static_cast<int16_t>(forward ? 0 : SIZE);
                std::vector<uint8_t> one(SIZE + 2 * PAD, 'x'), two(SIZE + 2 * PAD, 'y');
                const FastPassInput in{one.data() + PAD, two.data() + PAD, 0, 0, SIZE, SIZE};
                // Forward snakes compare the bytes after x, reverse ones the
                // bytes at x and below.
                const int first = forward ? x[0] + 1 : x[0] - static_cast<int>(snake.size()) + 1;
                for (size_t i = 0; i < snake.size(); ++i) {
                    one[PAD + first + i] = two[PAD + first + i] = static_cast<uint8_t>(snake[i]);
                }
                SCOPED_TRACE(std::string(forward ? "forward" : "reverse") + ", spread " +
                             std::to_string(spread) +
                             (permutes == PERMUTES_ALWAYS ? ", permutes" : ", gathers"));
                fast_avx2_permutes = fast_avx2_can_permute() ? permutes : PERMUTES_NEVER;
                int16_t out[LANES];
                int slow = 0;
                if (forward) {
                    ASSERT_EQ(fast_forward_avx2(in, prev, out, LANES, 0, &slow), 0);
                } else {
                    fast_reverse_avx2(in, prev, out, LANES, 0, &slow);
                }
                fast_avx2_permutes = saved_permutes;
                const int moved = forward ? static_cast<int>(snake.size()) : -static_cast<int>(snake.size());
                for (int j = 0; j < LANES; ++j) {
                    EXPECT_EQ(out[j], j == 0 ? x[0] + moved : x[j]) << "lane " << j;
                }
                EXPECT_EQ(slow, 1) << "lanes finished one by one";
            }
        }
    }
}

// Where the path is chosen from the data, each pass computes most entries
// of the pair it is faster on: the AVX2 pass those of unrelated bytes of
// 256 letters, the portable pass those of "abab..." with a slip every
// eight bytes or so, unrelated too, where most first byte pairs of the
// AVX2 lanes match and the lanes are finished one by one.
TEST_F(FastSearchTest, ChosenPathComputesMostEntriesWithTheFasterPass) {
    if (fast_search_best_path() != FAST_AVX2) GTEST_SKIP() << "no AVX2 on this CPU";
    std::mt19937 rng(23);
    // Large enough for levels of the passes under the sanitizers too.
    const int size = 3000;
    auto alternating = [&] {
        std::bernoulli_distribution slip(1.0 / 8);
        std::string bytes;
        char next = 'a';
        for (int i = 0; i < size; ++i) {
            if (!slip(rng)) next = next == 'a' ? 'b' : 'a';
            bytes.push_back(next);
        }
        return bytes;
    };
    struct Case {
        std::string name, one, two;
        int faster, slower;
    };
    const Case cases[] = {
        {"unrelated", random_text(rng, size, 256), random_text(rng, size, 256), FAST_AVX2, FAST_PORTABLE},
        {"alternating", alternating(), alternating(), FAST_PORTABLE, FAST_AVX2},
    };
    for (const Case& c : cases) {
        load_pair(c.one, c.two);
        fast_search_counts = FastSearchCounts();
        run_search(fast_bisect, stripped_box());
        const long* entries = fast_search_counts.entries;
        EXPECT_GT(entries[c.faster], 4 * entries[c.slower])
            << c.name << ": " << entries[FAST_PORTABLE] << " entries by the portable pass, "
            << entries[FAST_AVX2] << " by AVX2";
    }
}

// A long search checks for a break on exactly the steps where the
// step-by-step search does: one check per 5001 diagonal steps, counted
// across searches, and only the steps up to the meeting one on the level
// where the searches meet.
TEST_F(FastSearchTest, BreakChecksOnTheSameStepsAsTheStepByStepSearch) {
    // n bytes against n other bytes: level D takes D + 1 steps and the
    // searches meet on the first reverse step of level n; the halves left
    // have an empty side and take none.
    const int n = 1500 / SCALE;
    const long known_steps = static_cast<long>(n) * (n + 1) / 2 + 1;
    std::mt19937 rng(11);
    struct Case {
        std::string name, one, two;
        long steps;  // -1: as many as the step-by-step search takes
    };
    const Case cases[] = {
        {"no byte in common", std::string(n, 'a'), std::string(n, 'b'), known_steps},
        {"unrelated", random_text(rng, n, 256), random_text(rng, n, 256), -1},
        {"2 letters", random_text(rng, n, 2), random_text(rng, n, 2), -1},
    };
    for (const Case& t : cases) {
        load_pair(t.one, t.two);
        const Box box = stripped_box();
        for (int16_t start : {0, 4321}) {
            search_break_counter = start;
            fake_terminal_reset();
            run_search(bisect, box);
            const int expected_checks = fake_terminal().break_checks;
            const int16_t expected_counter = search_break_counter;
            if (t.steps >= 0) {
                ASSERT_EQ(t.steps, expected_checks * 5001L + expected_counter - start) << t.name;
            }
            for (const Setting& setting : every_setting()) {
                apply(setting);
                search_break_counter = start;
                fake_terminal_reset();
                run_search(fast_bisect, box);
                EXPECT_EQ(expected_checks, fake_terminal().break_checks)
                    << t.name << ", " << describe(setting);
                EXPECT_EQ(expected_counter, search_break_counter)
                    << t.name << ", " << describe(setting);
            }
        }
    }
}

// A run hands on, from span to span, the entries at the sides of the box
// that the level before its last one reached (where a level meets a side
// of the box, its first and last diagonals alternate with its parity), so
// what an earlier pair left in the threads' buffers never reaches the
// search. Each pair, of odd sides (their first and last diagonals fall in
// entries of their own) and no byte in common, is searched in runs of
// spans of one to three levels on four threads right after a longer pair,
// whose entries lie far outside the pair's box.
TEST_F(FastSearchTest, SameStretchesAfterAPairThatLeftOtherEntries) {
    const int sizes[][2] = {{19, 251}, {251, 19}, {61, 301}, {301, 61}};
    const std::string earlier[][2] = {{std::string(400, 'a'), std::string(20, 'b')},
                                      {std::string(20, 'a'), std::string(400, 'b')}};
    for (const auto& size : sizes) {
        const std::string one(static_cast<size_t>(size[0]), 'x');
        const std::string two(static_cast<size_t>(size[1]), 'y');
        load_pair(one, two);
        const Box box = stripped_box();
        const std::vector<Stretch> expected = run_search(bisect, box);
        for (const auto& before : earlier) {
            for (int path = FAST_AUTO; path <= fast_search_best_path(); ++path) {
                for (int span : {1, 2, 3}) {
                    ASSERT_TRUE(fast_search_set_path(path));
                    fast_search_set_threads(4);
                    fast_search_set_threaded_level(128, 64);
                    fast_search_set_span_levels(span);
                    load_pair(before[0], before[1]);
                    run_search(fast_bisect, stripped_box());
                    load_pair(one, two);
                    EXPECT_EQ(expected, run_search(fast_bisect, box))
                        << size[0] << " against " << size[1] << " bytes after "
                        << before[0].size() << " against " << before[1].size() << ", "
                        << describe({path, 4}) << ", spans of " << span << " levels";
                }
            }
        }
    }
}

}  // namespace
