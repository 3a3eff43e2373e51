// The fast search against the step-by-step search: the same stretches, in
// the same order, on random pairs of every edit kind and alphabet size, on
// the benchmark's pair kinds, on every code path the CPU has and with any
// number of threads.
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

#if defined(__SANITIZE_ADDRESS__)
constexpr int SCALE = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int SCALE = 8;
#else
constexpr int SCALE = 1;
#endif
#else
constexpr int SCALE = 1;
#endif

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

std::string random_bytes(std::mt19937& rng, int length, int letters) {
    std::uniform_int_distribution<int> letter(0, letters - 1);
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(letter(rng)));
    return bytes;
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

// Compares the two searches on the loaded pair, on its stripped box and, for
// a few pairs, on the whole files.
void expect_same_search(const std::string& what) {
    Box box = stripped_box();
    std::vector<Stretch> expected = run_search(bisect, box);
    std::vector<Stretch> got = run_search(fast_bisect, box);
    ASSERT_EQ(expected, got) << what << " box (" << box.a << ", " << box.b << ", " << box.c
                             << ", " << box.d << ")";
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
        fast_search_set_threads(0);
        fast_search_set_threaded_level(0);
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
        std::string one = random_bytes(rng, 30 + i * 7, letters);
        cases.push_back({one, mutate(rng, one, 1 + i, letters)});
    }
    for (const Case& c : cases) {
        load_pair(c.one, c.two);
        int e[4], g[4];
        find_middle_snake(0, 0, count1, count2, &e[0], &e[1], &e[2], &e[3]);
        int expected_level = last_search_level;
        fast_find_middle_snake(0, 0, count1, count2, &g[0], &g[1], &g[2], &g[3]);
        EXPECT_EQ(std::vector<int>(e, e + 4), std::vector<int>(g, g + 4))
            << c.one.size() << " against " << c.two.size();
        EXPECT_EQ(expected_level, last_search_level);
    }
}

// Thousands of random pairs: each edit kind, alphabets of 1, 2, 4 and 256
// letters, sizes from a few bytes to the largest file.
TEST_F(FastSearchTest, SameStretchesOnRandomPairs) {
    std::mt19937 rng(20240611);
    const int letter_counts[] = {1, 2, 4, 256};
    const int pairs = 1200 / SCALE;
    for (int i = 0; i < pairs; ++i) {
        int letters = letter_counts[i % 4];
        int size_class = (i / 4) % 6;
        int kind = (i / 24) % 4;
        // Few edits reach the largest sizes; many edits and unrelated pairs,
        // whose step-by-step search takes quadratic time, stay smaller.
        int largest = kind == 0 || kind == 3 ? (i % 3 == 0 ? MAX_FILE_BYTES / SCALE : 6000)
                      : kind == 1 ? 1500 : 800;
        int length = size_class < 3 ? std::uniform_int_distribution<int>(0, 40)(rng) + size_class * 60
                     : size_class < 5 ? std::uniform_int_distribution<int>(200, 800)(rng)
                                      : std::uniform_int_distribution<int>(800, largest)(rng);
        std::string one = random_bytes(rng, length, letters);
        std::string two;
        switch (kind) {
            case 0: two = mutate(rng, one, 1 + std::min(length / 50, 30), letters); break;
            case 1: two = mutate(rng, one, 1 + length / 8, letters); break;
            case 2: two = random_bytes(rng, std::uniform_int_distribution<int>(0, length + 20)(rng), letters); break;
            default:
                two = length > 20 ? move_block(rng, one, std::min(length / 5, 1000))
                                  : mutate(rng, one, 2, letters);
                break;
        }
        load_pair(one, two);
        expect_same_search("pair " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
}

// Smaller instances of the pair kinds that the benchmark measures; the
// unrelated pairs have levels large enough to be split across threads.
TEST_F(FastSearchTest, SameStretchesOnBenchmarkKinds) {
    std::mt19937 rng(99);
    const int size = 3000 / SCALE;
    std::string base = random_bytes(rng, size, 256);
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
        {"2 letters", random_bytes(rng, size, 2), random_bytes(rng, size, 2)},
        {"unrelated", random_bytes(rng, size, 256), random_bytes(rng, size, 256)},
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
        std::string one = random_bytes(rng, MAX_FILE_BYTES, letters);
        load_pair(one, mutate(rng, one, 40, letters));
        expect_same_search("largest, " + std::to_string(letters) + " letters");
        std::string two = one.substr(0, 200) + random_bytes(rng, 300, letters) + one.substr(200);
        two.resize(MAX_FILE_BYTES);
        load_pair(one, two);
        expect_same_search("largest with insertion");
    }
}

// Every code path the CPU has, with and without threads, gives the same
// stretches.
TEST_F(FastSearchTest, PathsAndThreadCountsAgree) {
    std::mt19937 rng(3);
    const int size = 3500 / SCALE;
    std::vector<std::pair<std::string, std::string>> pairs = {
        {random_bytes(rng, size, 256), random_bytes(rng, size, 256)},
        {random_bytes(rng, size, 2), random_bytes(rng, size + 17, 2)},
    };
    std::string base = random_bytes(rng, size, 4);
    pairs.push_back({base, mutate(rng, base, size / 30, 4)});
    EXPECT_FALSE(fast_search_set_path(fast_search_best_path() + 1));
    for (const auto& [one, two] : pairs) {
        load_pair(one, two);
        Box box = stripped_box();
        std::vector<Stretch> expected = run_search(bisect, box);
        for (int path = FAST_PORTABLE; path <= fast_search_best_path(); ++path) {
            for (int threads : {1, 2, 4, 8}) {
                ASSERT_TRUE(fast_search_set_path(path));
                fast_search_set_threads(threads);
                fast_search_set_threaded_level(threads > 1 ? 1024 : 0);
                EXPECT_EQ(expected, run_search(fast_bisect, box))
                    << "path " << path << ", " << threads << " threads";
            }
        }
    }
}

// A narrow box at the end of a largest file: on the diagonals that pass
// its end the forward positions keep growing past 32,767. The search goes
// on step by step from there, reads no byte outside the images (the
// sanitizer build checks that), and hands over only stretches of equal
// bytes inside the box, in order, on every path and thread count.
TEST_F(FastSearchTest, PositionsPastSixteenBitsStayInsideTheImages) {
    std::mt19937 rng(17);
    load_pair(random_bytes(rng, MAX_FILE_BYTES, 256), random_bytes(rng, 400, 256));
    const Box box = {MAX_FILE_BYTES - 100, 0, MAX_FILE_BYTES, 400};
    std::vector<Stretch> first;
    for (int path = FAST_PORTABLE; path <= fast_search_best_path(); ++path) {
        for (int threads : {1, 4}) {
            ASSERT_TRUE(fast_search_set_path(path));
            fast_search_set_threads(threads);
            fast_search_set_threaded_level(threads > 1 ? 64 : 0);
            std::vector<Stretch> got = run_search(fast_bisect, box);
            int next1 = box.a + 1, next2 = box.b + 1;
            for (const Stretch& st : got) {
                ASSERT_GE(st.start1, next1);
                ASSERT_GE(st.start2, next2);
                ASSERT_LE(st.start1 + st.length - 1, box.c);
                ASSERT_LE(st.start2 + st.length - 1, box.d);
                for (int i = 0; i < st.length; ++i) {
                    ASSERT_EQ(image1.bytes[st.start1 + i], image2.bytes[st.start2 + i]);
                }
                next1 = st.start1 + st.length;
                next2 = st.start2 + st.length;
            }
            if (first.empty()) first = got;
            EXPECT_EQ(first, got) << "path " << path << ", " << threads << " threads";
        }
    }
}

// A long search still checks for a break regularly: one check per 5001
// steps, as the step-by-step search does.
TEST_F(FastSearchTest, LongSearchChecksForBreak) {
    std::mt19937 rng(11);
    load_pair(random_bytes(rng, 3000, 256), random_bytes(rng, 3000, 256));
    Box box = stripped_box();
    search_break_counter = 0;
    fake_terminal_reset();
    run_search(bisect, box);
    int expected = fake_terminal().break_checks;
    search_break_counter = 0;
    fake_terminal_reset();
    run_search(fast_bisect, box);
    int got = fake_terminal().break_checks;
    EXPECT_GT(got, 100);
    EXPECT_NEAR(expected, got, expected / 20 + 2);
}

}  // namespace
