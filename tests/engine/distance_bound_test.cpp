// The bound on the indel distance: never below the distance (against a
// table of the whole recurrence on small strings of every kind), the
// distance itself for long insertions, deletions and moved blocks, also
// where the first string is long enough for fewer keys to be picked, and
// n + m on unrelated bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/distance_bound.h"
#include "tests/engine/search_support.h"

namespace {

int64_t bound_of(const std::string& one, const std::string& two) {
    return distance_bound(reinterpret_cast<const uint8_t*>(one.data()), static_cast<int64_t>(one.size()),
                          reinterpret_cast<const uint8_t*>(two.data()), static_cast<int64_t>(two.size()));
}

// The indel distance from the longest common subsequence, row by row.
int64_t exact_distance(const std::string& one, const std::string& two) {
    std::vector<int> row(two.size() + 1, 0), next(two.size() + 1, 0);
    for (char c : one) {
        for (size_t j = 0; j < two.size(); ++j) {
            next[j + 1] = c == two[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
        }
        row.swap(next);
    }
    return static_cast<int64_t>(one.size() + two.size()) - 2 * row.back();
}

std::string cut(const std::string& text, size_t at, size_t length) {
    return text.substr(0, at) + text.substr(at + length);
}

TEST(DistanceBound, IsTheDistanceWhereLongRunsAreInsertedDeletedOrMoved) {
    std::mt19937 rng(2101);
    const std::string base = random_text(rng, 21000, 256);
    const std::string block = base.substr(5000, 1000);
    const std::string moved = cut(base, 5000, 1000).insert(20000, block);
    const std::string inserted = base.substr(0, 7000) + random_text(rng, 300, 256) + base.substr(7000);
    // Its first byte is the byte after it: the run before it is widened
    // into the first byte of the run after it.
    const std::string agreeing = base.substr(0, 7000) + base[7000] + random_text(rng, 299, 256) + base.substr(7000);
    const std::string swapped = base.substr(15000) + base.substr(0, 15000);
    struct Case {
        const char* name;
        std::string one, two;
        int64_t bound;
    };
    const Case cases[] = {
        {"identical", base, base, 0},
        {"a block moved far", base, moved, 2000},
        {"the same, the other way", moved, base, 2000},
        {"300 bytes inserted", base, inserted, 300},
        {"300 bytes deleted", inserted, base, 300},
        {"300 bytes inserted, the first one agreeing", base, agreeing, 300},
        {"both ends cut", base, base.substr(100, 20000), 1000},
        {"the halves swapped", base, swapped, 2 * 6000},
        {"unrelated", base, random_text(rng, 20000, 256), 41000},
        {"shorter than a key", "abcdefg", "abcdefg", 14},
        {"one side empty", "", base.substr(0, 50), 50},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bound, bound_of(c.one, c.two)) << c.name;
}

// With more than 65,536 positions the keys are picked more sparsely: runs
// of a hundred thousand bytes between the edits are still all found.
TEST(DistanceBound, FindsLongRunsWhereTheFirstStringIsLong) {
    std::mt19937 rng(2102);
    const std::string base = random_text(rng, 1200000, 256);
    std::string two = base;
    for (size_t at : {900000u, 600000u, 300000u}) two.insert(at, random_text(rng, 100, 256));
    two = cut(two, 100000, 50);
    EXPECT_EQ(350, bound_of(base, two));
    EXPECT_EQ(350, bound_of(two, base));
}

// Never below the distance, never above n + m, and of its parity, on
// small strings of few letters (where keys repeat and common runs come by
// chance), edited copies, runs of one letter and blocks moved.
TEST(DistanceBound, IsNeverBelowTheDistance) {
    std::mt19937 rng(2103);
    for (int round = 0; round < 200; ++round) {
        const int letters = std::vector<int>{2, 4, 16, 256}[static_cast<size_t>(round % 4)];
        const int n = std::uniform_int_distribution<int>(0, 500)(rng);
        std::string one = random_text(rng, n, letters), two;
        switch (round / 4 % 4) {
            case 0: two = random_text(rng, std::uniform_int_distribution<int>(0, 500)(rng), letters); break;
            case 1: {
                two = one;
                for (int e = 0; e < 6 && !two.empty(); ++e) {
                    const size_t at = rng() % two.size();
                    if (rng() % 2) {
                        two.insert(at, random_text(rng, 1 + static_cast<int>(rng() % 40), letters));
                    } else {
                        two.erase(at, 1 + rng() % 40);
                    }
                }
                break;
            }
            case 2:
                for (std::string* text : {&one, &two}) {
                    text->clear();
                    while (static_cast<int>(text->size()) < n) {
                        text->append(1 + rng() % 30, static_cast<char>(rng() % letters));
                    }
                }
                break;
            default: {
                const size_t at = n > 0 ? rng() % static_cast<size_t>(n) : 0;
                const size_t length = std::min<size_t>(one.size() - at, rng() % 200);
                two = cut(one, at, length);
                two.insert(two.empty() ? 0 : rng() % two.size(), one.substr(at, length));
            }
        }
        const int64_t exact = exact_distance(one, two);
        const int64_t bound = bound_of(one, two);
        const std::string what = "round " + std::to_string(round) + ", " + std::to_string(letters) +
                                 " letters, sizes " + std::to_string(one.size()) + " and " +
                                 std::to_string(two.size());
        EXPECT_GE(bound, exact) << what;
        EXPECT_LE(bound, static_cast<int64_t>(one.size() + two.size())) << what;
        EXPECT_EQ(0, (bound - exact) % 2) << what;
    }
}

}  // namespace
