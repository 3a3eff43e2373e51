// Pairs wider than 32,700 bytes: the fast search hands over the same
// stretches as the step-by-step search on 32-bit entries, and the budget
// cuts a box short at its furthest-reaching point, in both searches alike;
// the distance rows serve a wide box only where their memory and the
// budget allow, and then give the same stretches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <pthread.h>

#include "engine/engine.h"
#include "engine/fast_search.h"
#include "engine/rows_search.h"
#include "tests/engine/search_support.h"
#include "tests/support/listing_fixture.h"
#include "tests/support/replay.h"

namespace {

std::string random_bytes(std::mt19937& rng, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// The edits of the large pairs: scattered changed bytes, and optionally an
// insertion and a cut of a few kilobytes.
std::string edited(std::mt19937& rng, std::string bytes, int changes, bool shifts) {
    for (int i = 0; i < changes; ++i) {
        size_t at = rng() % bytes.size();
        bytes[at] = static_cast<char>(bytes[at] ^ (1 + rng() % 255));
    }
    if (shifts) {
        bytes.insert(rng() % bytes.size(), random_bytes(rng, 3000));
        bytes.erase(rng() % (bytes.size() - 2000), 2000);
    }
    return bytes;
}

int cut_receiver_calls = 0;
void count_cut() { ++cut_receiver_calls; }

struct WideSearch : ::testing::Test {
    void SetUp() override {
        search_cut_receiver = count_cut;
        cut_receiver_calls = 0;
        search_cut_short = false;
        search_minimal = false;
    }
    void TearDown() override {
        snake_receiver = refine_and_report;
        search_cut_receiver = write_cut_warning;
        search_cut_short = false;
        search_minimal = false;
        set_search_level_budget(0);
        fast_search_set_threads(0);
        fast_search_set_threaded_level(0);
        fast_search_set_span_levels(0);
        fast_search_set_path(FAST_AUTO);
        release_wide_search_state();
    }

    static void load(const std::string& one, const std::string& two) {
        set_image(image1, count1, one);
        set_image(image2, count2, two);
        const size_t diagonals = one.size() + two.size() + 3;
        wide_forward_diagonals.assign(diagonals, 0x5A5A5A5A);
        wide_reverse_diagonals.assign(diagonals, 0x5A5A5A5A);
    }

    // The stretches of the step-by-step search and of the fast one over the
    // box between the common prefix and suffix, as compare_pair searches it
    // (the prefix and the suffix count as stretches), and whether each cut
    // a box short.
    struct Both {
        std::vector<Stretch> stepwise, fast;
        bool stepwise_cut = false, fast_cut = false;
    };
    static void prefix_and_suffix(int* prefix, int* suffix) {
        *prefix = *suffix = 0;
        const int shorter = std::min(count1, count2);
        while (*prefix < shorter && image1.bytes[*prefix + 1] == image2.bytes[*prefix + 1]) {
            ++*prefix;
        }
        while (*suffix < shorter - *prefix &&
               image1.bytes[count1 - *suffix] == image2.bytes[count2 - *suffix]) {
            ++*suffix;
        }
    }
    static Both search_both() {
        int prefix, suffix;
        prefix_and_suffix(&prefix, &suffix);
        Both both;
        snake_receiver = record_stretch;
        for (bool fast : {false, true}) {
            received.assign(1, Stretch{1, 1, prefix});
            search_cut_short = false;
            (fast ? fast_bisect : bisect)(prefix, prefix, count1 - suffix, count2 - suffix);
            received.push_back({count1 - suffix + 1, count2 - suffix + 1, suffix});
            (fast ? both.fast : both.stepwise) = received;
            (fast ? both.fast_cut : both.stepwise_cut) = search_cut_short;
        }
        // The fast search on its other code path (the portable passes, or
        // the AVX2 ones where the CPU has them) hands over the same.
        const int other = fast_search_best_path() == FAST_AVX2 ? FAST_PORTABLE : FAST_AUTO;
        if (other == FAST_PORTABLE) {
            fast_search_set_path(FAST_PORTABLE);
            received.assign(1, Stretch{1, 1, prefix});
            search_cut_short = false;
            fast_bisect(prefix, prefix, count1 - suffix, count2 - suffix);
            received.push_back({count1 - suffix + 1, count2 - suffix + 1, suffix});
            EXPECT_EQ(received, both.fast) << "portable passes";
            EXPECT_EQ(search_cut_short, both.fast_cut) << "portable passes";
            fast_search_set_path(FAST_AUTO);
        }
        return both;
    }
};

// Every stretch lies in order, inside both files, and pairs equal bytes;
// returns the bytes matched.
long check_stretches(const std::vector<Stretch>& stretches) {
    long matched = 0;
    int end1 = 0, end2 = 0;
    for (const Stretch& s : stretches) {
        EXPECT_GT(s.start1, end1) << s;
        EXPECT_GT(s.start2, end2) << s;
        EXPECT_LE(s.start1 + s.length - 1, count1) << s;
        EXPECT_LE(s.start2 + s.length - 1, count2) << s;
        for (int i = 0; i < s.length; ++i) {
            if (image1.bytes[static_cast<size_t>(s.start1 + i)] !=
                image2.bytes[static_cast<size_t>(s.start2 + i)]) {
                ADD_FAILURE() << "unequal bytes in " << s;
                return matched;
            }
        }
        if (s.length > 0) {
            end1 = s.start1 + s.length - 1;
            end2 = s.start2 + s.length - 1;
        }
        matched += s.length;
    }
    return matched;
}

TEST_F(WideSearch, FastSearchHandsOverTheStepByStepStretchesOnLargeSimilarPairs) {
    std::mt19937 rng(18);
    struct Case {
        const char* name;
        size_t size;
        int changes;
        bool shifts;
        int threads;
    };
    const Case cases[] = {
        {"scattered changes", 100000, 30, false, 1},
        {"changes, an insertion and a cut", 150000, 20, true, 1},
        {"on four threads with small chunks", 120000, 20, true, 4},
        {"just past the old limit", 32701, 10, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fast_search_set_threads(c.threads);
        if (c.threads > 1) fast_search_set_threaded_level(64, 32);
        const std::string one = random_bytes(rng, c.size);
        load(one, edited(rng, one, c.changes, c.shifts));
        ASSERT_TRUE(wide_pair());
        const Both both = search_both();
        EXPECT_EQ(both.fast, both.stepwise);
        EXPECT_FALSE(both.stepwise_cut);
        EXPECT_FALSE(both.fast_cut);
        // A shortest edit script: each changed byte costs two steps, each
        // inserted or cut byte one.
        const long matched = check_stretches(both.fast);
        const long edit_steps = (count1 - matched) + (count2 - matched);
        EXPECT_LE(edit_steps, 2L * c.changes + (c.shifts ? 5000 : 0));
    }
}

// A wide pair whose search costs that of two unrelated 1,500-byte files:
// a common stretch of COMMON bytes, then different bytes.
constexpr int COMMON = 31500;
void load_unlike_tails(WideSearch& test, std::mt19937& rng) {
    const std::string common = random_bytes(rng, COMMON);
    test.load(common + random_bytes(rng, 1500), common + random_bytes(rng, 1500));
}

TEST_F(WideSearch, BudgetCutsABoxAtItsFurthestPointInBothSearches) {
    std::mt19937 rng(7);
    load_unlike_tails(*this, rng);
    struct Case {
        const char* name;
        int budget;
        bool minimal;
        int threads;
        bool cut;
    };
    const Case cases[] = {
        {"well over the budget", 100, false, 1, true},
        {"over the budget, levels on four threads", 600, false, 4, true},
        {"over it, with --minimal", 100, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_search_level_budget(c.budget);
        search_minimal = c.minimal;
        fast_search_set_threads(c.threads);
        fast_search_set_threaded_level(c.threads > 1 ? 64 : 0, c.threads > 1 ? 32 : 0);
        cut_receiver_calls = 0;
        const Both both = search_both();
        EXPECT_EQ(both.fast, both.stepwise);
        EXPECT_EQ(both.stepwise_cut, c.cut);
        EXPECT_EQ(both.fast_cut, c.cut);
        // Once in each search of the pair (the step-by-step one, the fast
        // one, and the fast one on its portable passes where it has two).
        const int searches = fast_search_best_path() == FAST_AVX2 ? 3 : 2;
        EXPECT_EQ(cut_receiver_calls, c.cut ? searches : 0);
        const long matched = check_stretches(both.fast);
        EXPECT_GE(matched, COMMON);
    }
}

TEST_F(WideSearch, PairAtTheBudgetStaysExactAndOneLevelLessIsCut) {
    std::mt19937 rng(11);
    load_unlike_tails(*this, rng);
    search_minimal = true;
    const Both minimal = search_both();
    int x1, y1, x2, y2;
    find_middle_snake(COMMON, COMMON, count1, count2, &x1, &y1, &x2, &y2);
    const int meeting = last_search_level;
    ASSERT_GT(meeting, 100);
    search_minimal = false;

    set_search_level_budget(meeting);
    const Both at = search_both();
    EXPECT_FALSE(at.stepwise_cut);
    EXPECT_FALSE(at.fast_cut);
    EXPECT_EQ(at.fast, minimal.fast);

    set_search_level_budget(meeting - 1);
    const Both under = search_both();
    EXPECT_TRUE(under.stepwise_cut);
    EXPECT_TRUE(under.fast_cut);
    EXPECT_EQ(under.fast, under.stepwise);
    EXPECT_LE(check_stretches(under.fast), check_stretches(minimal.fast));
}

// The distance rows on wide pairs.
struct WideRows : WideSearch {
    void SetUp() override {
        WideSearch::SetUp();
        rows_search_counts = RowsSearchCounts();
    }
    void TearDown() override {
        rows_search_set_mode(ROWS_CHOSEN);
        fast_search_set_rows_memory(0);
        WideSearch::TearDown();
    }
};

TEST_F(WideRows, RowsServeWideBoxesWithTheStepByStepStretches) {
    std::mt19937 rng(19);
    // The edits in the last 2,500 bytes: a box of a few thousand bytes
    // (quick under the sanitizers, where the rows are slow).
    const std::string similar = random_bytes(rng, 33000);
    struct Case {
        const char* name;
        bool unlike_tails;  // else the similar pair, edited
        int mode;
        int threads;
        int64_t rows_memory = 0;  // the cap (0: as it is)
    };
    const Case cases[] = {
        {"unlike tails, the rows chosen", true, ROWS_CHOSEN, 1},
        {"unlike tails, rows on every box, four threads", true, ROWS_ALWAYS, 4},
        {"changes, an insertion and a cut, rows on every box", false, ROWS_ALWAYS, 1},
        {"unlike tails, rows on every box, sibling boxes one after the other", true, ROWS_ALWAYS, 4,
         int64_t{1} << 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unlike_tails) {
            load_unlike_tails(*this, rng);
        } else {
            load(similar, similar.substr(0, 30500) + edited(rng, similar.substr(30500), 20, true));
        }
        rows_search_set_mode(c.mode);
        fast_search_set_rows_memory(c.rows_memory);
        fast_search_set_threads(c.threads);
        fast_search_set_threaded_level(c.threads > 1 ? 64 : 0, c.threads > 1 ? 32 : 0);
        rows_search_set_split(c.threads > 1 ? 2 : 0, c.threads > 1 ? 64 : 0, c.threads > 1 ? 16 : 0);
        rows_search_counts = RowsSearchCounts();
        const Both both = search_both();
        rows_search_set_split(0, 0, 0);
        EXPECT_GT(rows_search_counts.boxes, 0);
        EXPECT_EQ(both.fast, both.stepwise);
        EXPECT_FALSE(both.stepwise_cut);
        EXPECT_FALSE(both.fast_cut);
    }
}

// A box that the greedy search hands to the rows leaves the greedy
// search's buffers given back while the rows run: the rows of a large pair
// come on top of what its greedy search had grown to.
TEST_F(WideRows, GreedyBuffersAreGivenBackWhileTheRowsSearch) {
    std::mt19937 rng(31);
    load_unlike_tails(*this, rng);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        fast_search_set_threads(threads);
        fast_search_set_threaded_level(threads > 1 ? 64 : 0, threads > 1 ? 32 : 0);
        fast_search_counts = FastSearchCounts();
        rows_search_counts = RowsSearchCounts();
        const Both both = search_both();
        EXPECT_EQ(both.fast, both.stepwise);
        EXPECT_GT(rows_search_counts.boxes, 0);
        EXPECT_GT(fast_search_counts.steps, 0);
        EXPECT_EQ(fast_search_counts.greedy_bytes_at_rows, 0u);
    }
}

// One box with rows on every box: whether the rows search it, as the memory
// cap and the budget decide, and that the snake (cut or not) is the
// step-by-step search's either way.
TEST_F(WideRows, MemoryCapAndBudgetDecideWhetherTheRowsSearchABox) {
    std::mt19937 rng(11);
    load_unlike_tails(*this, rng);
    const int n = count1 - COMMON, m = count2 - COMMON;
    int x1, y1, x2, y2;
    search_minimal = true;
    find_middle_snake(COMMON, COMMON, count1, count2, &x1, &y1, &x2, &y2);
    const int meeting = last_search_level;
    // The highest level budget whose steps the rows' cost exceeds.
    int dear = 1;
    while ((int64_t{dear} + 2) * (dear + 3) / 2 < rows_search_cost(n, m)) ++dear;
    ASSERT_LT(dear, meeting);
    const int64_t memory = rows_search_memory(n, m, 1);
    struct Case {
        const char* name;
        int budget;  // 0: --minimal
        int64_t cap;
        bool searched;  // by the rows
        bool cut;
    };
    const Case cases[] = {
        {"memory at the cap", 0, memory, true, false},
        {"memory one byte over the cap", 0, memory - 1, false, false},
        {"budget at the meeting level", meeting, 0, true, false},
        {"budget one level under it: the rows give up", meeting - 1, 0, true, true},
        {"budget under the rows' cost", dear, 0, false, true},
    };
    rows_search_set_mode(ROWS_ALWAYS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        search_minimal = c.budget == 0;
        set_search_level_budget(c.budget);
        fast_search_set_rows_memory(c.cap);
        int want[4], got[4];
        search_cut_short = false;
        find_middle_snake(COMMON, COMMON, count1, count2, &want[0], &want[1], &want[2], &want[3]);
        EXPECT_EQ(search_cut_short, c.cut);
        search_cut_short = false;
        rows_search_counts = RowsSearchCounts();
        fast_find_middle_snake(COMMON, COMMON, count1, count2, &got[0], &got[1], &got[2], &got[3]);
        EXPECT_EQ(search_cut_short, c.cut);
        EXPECT_EQ(rows_search_counts.boxes, c.searched ? 1 : 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << i;
    }
}

// Whole wide pairs through compare_pair, with a small budget.
struct WideListing : ListingFixture {
    void SetUp() override {
        ListingFixture::SetUp();
        first_pair = 1;
        size_limit = 1 << 20;
    }
    void TearDown() override {
        size_limit = MAX_FILE_BYTES;
        search_minimal = false;
        set_search_level_budget(0);
        ListingFixture::TearDown();
    }
};

TEST_F(WideListing, PairOverTheBudgetWarnsOnceBeforeItsFirstReportAndIsTrue) {
    std::mt19937 rng(21);
    const std::string common = random_bytes(rng, 32000);
    const std::string one = random_bytes(rng, 1000) + common + random_bytes(rng, 1500);
    const std::string two = random_bytes(rng, 1000) + common + random_bytes(rng, 1500);
    write_file("a.bin", one);
    write_file("b.bin", two);
    const std::string warning =
        "Warning: the differences shown may not be the fewest (files too unlike)\r\n";
    struct Case {
        const char* name;
        int budget;
        bool minimal;
        bool warned;
    };
    const Case cases[] = {
        {"over the budget", 100, false, true},
        {"over it, with --minimal", 100, true, false},
        {"within the default budget", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fclose(listing);
        listing = std::tmpfile();
        ASSERT_NE(listing, nullptr);
        output_stream = listing;
        set_search_level_budget(c.budget);
        search_minimal = c.minimal;
        compare_pair("a.bin", "b.bin");
        const std::string out = output();
        std::string fault;
        EXPECT_EQ(replay_listing(one, out, &fault), two);
        EXPECT_EQ(fault, "");
        const size_t lines_end = out.find("\r\n", out.find("   b.bin")) + 2;
        if (c.warned) {
            EXPECT_EQ(out.compare(lines_end, warning.size(), warning), 0) << out.substr(0, 400);
            EXPECT_EQ(out.find("Warning:", lines_end + 1), std::string::npos);
        } else {
            EXPECT_EQ(out.find("Warning:"), std::string::npos);
        }
        EXPECT_EQ(out.compare(out.size() - 21, 21, "Comparison complete\r\n"), 0);
    }
}

// Memory that runs out in the search of a wide pair, at its first buffer
// or at one that grows as the search goes on (on four threads, in runs),
// abandons the pair with its error line; the same pair then compares as
// ever.
TEST_F(WideListing, MemoryThatRunsOutInTheSearchAbandonsThePairAndTheNextIsCompared) {
    std::mt19937 rng(29);
    const std::string common = random_bytes(rng, 33000);
    // Unlike tails: the search meets above level 4,000, where the windows
    // have outgrown their first size.
    const std::string one = common + random_bytes(rng, 5000);
    const std::string two = common + random_bytes(rng, 5000);
    write_file("a.bin", one);
    write_file("b.bin", two);
    rows_search_set_mode(ROWS_NEVER);
    struct Case {
        const char* name;
        size_t limit;
        int threads;
    };
    const Case cases[] = {
        {"the first buffer", 8 << 10, 1},
        {"a buffer that grows, levels in runs on four threads", 16 << 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fast_search_set_threads(c.threads);
        if (c.threads > 1) fast_search_set_threaded_level(64, 32);
        const long long abandoned = pair_tally.not_compared;
        for (size_t limit : {c.limit, size_t{0}}) {
            std::fclose(listing);
            listing = std::tmpfile();
            ASSERT_NE(listing, nullptr);
            output_stream = listing;
            fast_search_set_buffer_limit(limit);
            compare_pair("a.bin", "b.bin");
            fast_search_set_buffer_limit(0);
            const std::string out = output();
            const size_t lines_end = out.find("\r\n", out.find("   b.bin")) + 2;
            if (limit > 0) {
                EXPECT_EQ(out.substr(lines_end),
                          "TALVO error: not enough memory to process these files\r\n");
                EXPECT_EQ(pair_tally.not_compared, abandoned + 1);
                EXPECT_EQ(fast_search_wide_buffer_bytes(), 0u);
            } else {
                std::string fault;
                EXPECT_EQ(replay_listing(one, out, &fault), two);
                EXPECT_EQ(fault, "");
                EXPECT_EQ(out.compare(out.size() - 21, 21, "Comparison complete\r\n"), 0);
            }
        }
    }
    fast_search_set_threads(0);
    fast_search_set_threaded_level(0);
    rows_search_set_mode(ROWS_CHOSEN);
}

// On 32-bit entries too, the spans of a run read only entries that the run
// handed on: a box of odd sides and no byte in common at the end of a wide
// pair, searched in runs of short spans on four threads once more, with
// the entries of the search before still in the threads' buffers.
TEST_F(WideSearch, RunsReadNoEntriesThatAnEarlierSearchLeft) {
    std::mt19937 rng(31);
    const std::string start = random_bytes(rng, 32701);
    const int sizes[][2] = {{19, 251}, {251, 19}, {61, 301}, {301, 61}};
    for (const auto& size : sizes) {
        for (int span : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(size[0]) + " against " + std::to_string(size[1]) +
                         " bytes, spans of " + std::to_string(span) + " levels");
            fast_search_set_threads(4);
            fast_search_set_threaded_level(128, 64);
            fast_search_set_span_levels(span);
            load(start + std::string(static_cast<size_t>(size[0]), 'x'),
                 start + std::string(static_cast<size_t>(size[1]), 'y'));
            snake_receiver = record_stretch;
            fast_bisect(32701, 32701, count1, count2);
            const Both both = search_both();
            EXPECT_EQ(both.fast, both.stepwise);
        }
    }
}

// The buffers of the fast search grow with the levels a search reaches,
// not with the files: the same edits in a pair several times as long take
// the same buffers (and hand over the step-by-step search's stretches in
// the shorter pair, where that search is quick). The step-by-step search's
// own vectors, which the fast one uses for small boxes, hold only those.
TEST_F(WideSearch, BuffersGrowWithTheLevelsSearchedNotWithTheFiles) {
    rows_search_set_mode(ROWS_NEVER);  // the greedy search's buffers only
    struct Case {
        const char* name;
        int unlike;  // bytes of an unlike stretch in the middle
        int threads;
    };
    const Case cases[] = {
        {"scattered changes", 0, 1},
        {"an unlike stretch, levels in runs on four threads", 400, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fast_search_set_threads(c.threads);
        if (c.threads > 1) {
            fast_search_set_threaded_level(64, 32);
            fast_search_set_span_levels(8);
        }
        size_t held[2] = {0, 0};
        for (int size : {1 << 16, (1 << 20) / SCALE}) {
            SCOPED_TRACE(size);
            std::mt19937 rng(23);
            const std::string edits = random_bytes(rng, 4000);
            std::string one = random_bytes(rng, static_cast<size_t>(size));
            std::string two = one;
            // A changed byte near each end, so that the box is the whole
            // pair, and the same edits in between.
            for (int i = 0; i < 10; ++i) {
                const size_t at = 1000 + static_cast<size_t>(i) * (size - 2000) / 9;
                two[at] = static_cast<char>(two[at] ^ 0x41);
            }
            const size_t middle = static_cast<size_t>(size) / 2;
            two.replace(middle, static_cast<size_t>(c.unlike), edits.substr(0, c.unlike));
            load(one, two);
            const bool shorter = held[0] == 0;
            if (shorter) {
                const Both both = search_both();
                EXPECT_EQ(both.fast, both.stepwise);
            }
            release_wide_search_state();
            Diagonals<int32_t>().swap(wide_forward_diagonals);
            Diagonals<int32_t>().swap(wide_reverse_diagonals);
            int prefix, suffix;
            prefix_and_suffix(&prefix, &suffix);
            received.assign(1, Stretch{1, 1, prefix});
            snake_receiver = record_stretch;
            fast_bisect(prefix, prefix, count1 - suffix, count2 - suffix);
            EXPECT_GE(check_stretches(received) + suffix, size - 10 - c.unlike);
            held[shorter ? 0 : 1] =
                fast_search_wide_buffer_bytes() +
                (wide_forward_diagonals.capacity() + wide_reverse_diagonals.capacity()) *
                    sizeof(int32_t);
        }
        EXPECT_GT(held[0], 0u);
        EXPECT_EQ(held[1], held[0]);
    }
    rows_search_set_mode(ROWS_CHOSEN);
}

// A pair cut short all along splits its boxes near one end over and over:
// the fast search keeps the parts still to do off the call stack, so that
// such a chain, thousands of boxes deep, runs on a small stack (the
// program's own crashed on a 32 MiB pair with 48 MiB of unlike bytes).
TEST_F(WideSearch, BoxesCutShortThousandsDeepNeedNoDeepStack) {
    std::mt19937 rng(29);
    load(random_bytes(rng, 40000), std::string(40000, '\0'));
    set_search_level_budget(4);
    fast_search_set_threads(1);
    int prefix, suffix;
    prefix_and_suffix(&prefix, &suffix);
    received.assign(1, Stretch{1, 1, prefix});
    snake_receiver = record_stretch;
    struct Box {
        int a, b, c, d;
    } box{prefix, prefix, count1 - suffix, count2 - suffix};
    auto search = [](void* box_p) -> void* {
        const Box& b = *static_cast<Box*>(box_p);
        fast_bisect(b.a, b.b, b.c, b.d);
        return nullptr;
    };
    // 256 KiB: well above what one box's search takes, a fraction of what
    // thousands of nested calls would.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t{256} << 10), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, search, &box), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(search_cut_short);
    // The boxes were cut thousands of times: as many stretches or more.
    EXPECT_GT(received.size(), 2000u);
    check_stretches(received);
}

}  // namespace
