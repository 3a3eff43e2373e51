// The match maps of a wide pair are windows over the part not yet
// reported, and blocks wholly inside a matched stretch are only noted:
// whole pairs are listed byte for byte as over maps of every position,
// also where the slide, the context merge and the re-extension reach into
// noted blocks, at the edges of blocks, and where a window moves on.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/listing_fixture.h"
#include "tests/support/replay.h"

namespace {

struct MatchWindows : ListingFixture {
    void SetUp() override {
        ListingFixture::SetUp();
        size_limit = 1 << 20;
    }
    void TearDown() override {
        size_limit = MAX_FILE_BYTES;
        set_match_windows(MATCH_WINDOWS_WIDE);
        ListingFixture::TearDown();
    }

    // The listing of a.bin against b.bin with the maps of that kind.
    std::string listing_with(int windows, int context) {
        std::fclose(listing);
        listing = std::tmpfile();
        output_stream = listing;
        first_pair = 1;
        set_options(0, 0, 0, context);
        set_match_windows(windows);
        compare_pair("a.bin", "b.bin");
        return output();
    }
};

std::string random_bytes(std::mt19937& rng, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

std::string repeated(const std::string& unit, size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += unit;
    bytes.resize(size);
    return bytes;
}

// Byte i (0-based) becomes another value: position i + 1 of the file.
std::string changed_at(std::string bytes, const std::vector<size_t>& at) {
    for (size_t i : at) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    return bytes;
}

TEST_F(MatchWindows, WidePairsAreListedAsOverMapsOfEveryPosition) {
    std::mt19937 rng(32);
    struct Case {
        const char* name;
        std::string one, two;
    };
    std::vector<Case> cases;

    // Long stretches between changes, some changes two and three bytes
    // apart (short runs for the context merge).
    const std::string random = random_bytes(rng, 120000);
    std::vector<size_t> scattered;
    for (int i = 0; i < 25; ++i) scattered.push_back(rng() % random.size());
    for (size_t at : {size_t{70000}, size_t{70002}, size_t{70005}, size_t{110000}, size_t{110003}}) {
        scattered.push_back(at);
    }
    cases.push_back({"random bytes, scattered changes", random, changed_at(random, scattered)});

    // Zeros with a few other bytes: after insertions and cuts the slide
    // moves matches through long runs of equal bytes, into noted blocks.
    std::string zeros = changed_at(std::string(80000, '\0'), {9000, 20000, 45000, 70000});
    std::string shifted = zeros;
    shifted.insert(15000, 7, '\0');
    shifted.erase(30000, 5);
    shifted.insert(52000, 3, '\0');
    shifted.erase(65000, 2);
    shifted[75000] = 1;
    cases.push_back({"zeros, insertions and cuts of zeros", zeros, shifted});

    // A repeated pattern changed on and around the edges of blocks (position
    // 4096 starts the second block), with an insertion of one pattern unit.
    const std::string pattern = repeated("abcd", 60000);
    std::string edged = changed_at(pattern, {4094, 4095, 4096, 8191, 8193, 12287, 40959});
    edged.insert(50001, "bcda");
    cases.push_back({"a repeated pattern, changes at block edges", pattern, edged});

    cases.push_back({"identical files", random, random});
    cases.push_back({"a file against its second half", random, random.substr(60000)});
    // Within the old limit the maps are windows only when asked to be.
    const std::string narrow = repeated("xyz", 30000);
    cases.push_back({"a pair within the old limit", narrow,
                     changed_at(narrow, {100, 102, 4095, 4096, 29000})});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("a.bin", c.one);
        write_file("b.bin", c.two);
        for (int context : {0, 3}) {
            SCOPED_TRACE(context);
            const std::string flat = listing_with(MATCH_WINDOWS_NEVER, context);
            const std::string windows = listing_with(MATCH_WINDOWS_ALWAYS, context);
            EXPECT_EQ(windows, flat);
            std::string fault;
            EXPECT_EQ(replay_listing(c.one, windows, &fault), c.two);
            EXPECT_EQ(fault, "");
        }
    }
}

// Break checks made once the search has handed over its snakes: in the
// pair below, those of the refinement of the last stretch.
bool searched = false;
int refine_break_checks = 0;
void refine_then_count_checks(int start1, int start2, int length) {
    refine_and_report(start1, start2, length);
    searched = true;
}

// A byte inserted before a long run of zeros: the slide then moves every
// position of the run one by one, which in a large file takes seconds,
// and it makes break checks as it goes.
TEST_F(MatchWindows, ALongSlideMakesBreakChecks) {
    const std::string zeros(300000, '\0');
    write_file("a.bin", zeros);
    write_file("b.bin", std::string(1000, '\0') + "A" + zeros.substr(1));
    searched = false;
    refine_break_checks = 0;
    fake_terminal().at_break_check = [] {
        if (searched) ++refine_break_checks;
    };
    snake_receiver = refine_then_count_checks;
    const std::string listing = listing_with(MATCH_WINDOWS_WIDE, 0);
    snake_receiver = refine_and_report;
    fake_terminal().at_break_check = nullptr;
    EXPECT_GT(refine_break_checks, 0);
    std::string fault;
    EXPECT_EQ(replay_listing(zeros, listing, &fault), std::string(1000, '\0') + "A" + zeros.substr(1));
    EXPECT_EQ(fault, "");
}

}  // namespace
