// The refinement: marking, the slide, the context merge with its
// re-extension, the runs held back and the reports they finally give. The
// real report_run writes into a temporary listing, so that what was
// reported, and when, shows in the listing's headings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/screen.h"
#include "engine/engine.h"
#include "options/options.h"
#include "report/report.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/test_support.h"

namespace {

// Drives refine_and_report over small hand-made byte pairs and compares the flags, the marked and
// reported positions and the listing with values written out in tables. SetUp sends the output to
// a temporary file, and start_pair then resets images, flags, options and counters for one pair.
// Stretches arrive either one by one from a table of calls or through compare_steps, which hands
// over prefix, middle and suffix in that order. The engine's state is global, so start_pair has to
// run before a pair's first stretch.
constexpr uint8_t UNWRITTEN_FLAG = 7;

// Positions count from 1: the bytes go to indexes 1 to n, with a zero byte left at index 0 and at
// n + 1. The flags get the same n + 2 entries, so one index serves both arrays.
void set_image(FileImage& image, int32_t& count, MatchMap& flags, const std::string& bytes) {
    image = FileImage();
    image.bytes.assign(bytes.size() + 2, 0);
    std::copy(bytes.begin(), bytes.end(), image.bytes.begin() + 1);
    image.capacity = static_cast<int32_t>(bytes.size() + 1);
    image.count = static_cast<int16_t>(bytes.size());
    count = image.count;
    // Every flag must be written before it is read.
    flags.assign(bytes.size() + 2, UNWRITTEN_FLAG);
}

// The flags of positions 1..count, '.' for a position not yet marked.
std::string flags_text(const MatchMap& flags, int marked_to, int count) {
    std::string text;
    for (int p = 1; p <= count; ++p) {
        // A flag at or below marked_to that was never written shows as '7' and fails the
        // comparison, while those above it are not read at all.
        text += p > marked_to ? '.' : static_cast<char>('0' + flags[static_cast<size_t>(p)]);
    }
    return text;
}

// The report headings of a listing, dump lines left out, joined with '|'.
std::string headings(const std::string& listing) {
    std::string out;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find("\r\n", at);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(at, end - at);
        // Dump lines are recognised by their three leading spaces, which no heading has. The blank
        // line before a heading is dropped here too.
        if (!line.empty() && line.compare(0, 3, "   ") != 0) out += (out.empty() ? "" : "|") + line;
        at = end + 2;
    }
    return out;
}

// Builds the expected dump of up to 16 bytes. Missing bytes are padded with two spaces each, so
// the quoted text starts in the same column whatever the length: dump_line(3, "X") has 58 in the
// first column and 15 blank ones after it.
std::string dump_line(int offset, const std::string& bytes) {
    char text[80];
    std::string line;
    std::snprintf(text, sizeof text, "   %04X: ", offset);
    line += text;
    for (size_t i = 0; i < 16; ++i) {
        if (i % 4 == 0) line += ' ';
        if (i < bytes.size()) {
            std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(bytes[i]));
            line += text;
        } else {
            line += "  ";
        }
    }
    return line + "    \"" + bytes + "\"\r\n";
}

class RefineTest : public ::testing::Test {
protected:
    std::FILE* listing = nullptr;
    // One temporary file serves all the pairs of a test, so each pair's text has to be cut out
    // from this offset.
    size_t pair_start = 0;  // where the current pair's listing begins
    // Length of the current pair's text already returned by new_headings, counted from pair_start
    // and not from the start of the file.
    size_t seen = 0;

    // Copies of the globals that the tests overwrite; TearDown puts them back so that later tests
    // don't inherit these settings.
    OptionRecord saved_options{};
    int16_t saved_to_screen = 0;

    void SetUp() override {
        saved_options = working_options;
        saved_to_screen = to_screen;
        fake_terminal_reset();
        // bisect passes the stretches it finds to this receiver, so the middle of a pair reaches
        // the refinement the same way as the direct calls in compare_steps.
        snake_receiver = refine_and_report;
        to_screen = 0;
        // With both sets of values zeroed, only the two options that start_pair sets can differ
        // from zero.
        std::memset(working_options.screen_values, 0, sizeof working_options.screen_values);
        std::memset(working_options.file_values, 0, sizeof working_options.file_values);
        listing = std::tmpfile();
        output_stream = listing;
    }

    void TearDown() override {
        working_options = saved_options;
        to_screen = saved_to_screen;
        // The global stream is pointed back at stdout before the file is closed, so it never
        // refers to a closed file.
        output_stream = stdout;
        std::fclose(listing);
    }

    // The pair as compare_pair leaves it before the first stretch.
    void start_pair(const std::string& one, const std::string& two, int context, int all = 1) {
        set_image(image1, count1, match_map1, one);
        set_image(image2, count2, match_map2, two);
        // A non-zero filling, so that search code relying on cleared diagonals would not pass by
        // luck.
        forward_diagonals.assign(one.size() + two.size() + 3, 0x5A5A);
        reverse_diagonals.assign(one.size() + two.size() + 3, 0x5A5A);
        working_options.file_values[OPTION_C] = static_cast<int16_t>(context);
        working_options.file_values[OPTION_A] = static_cast<int16_t>(all);
        differences_found = 0;
        marked_to1 = marked_to2 = reported_to1 = reported_to2 = 0;
        // Runs before pair_start is measured, so anything this call writes stays out of the pair's
        // own listing.
        report_run(0, 0, -1);
        pair_start = read_stream(listing).size();
        seen = 0;
    }

    // The stretches in the order compare_pair and bisect hand them over.
    void compare_steps() {
        int p = 0;
        while (p < count1 && p < count2 &&
               image1.bytes[static_cast<size_t>(p + 1)] == image2.bytes[static_cast<size_t>(p + 1)]) {
            ++p;
        }
        refine_and_report(1, 1, p);
        int s = 0;
        // Stopping at p keeps the suffix from overlapping the prefix. For "abc" against "abc" p is
        // 3 and s stays 0; without the limit the same bytes would be handed over twice.
        while (count1 - s > p && count2 - s > p &&
               image1.bytes[static_cast<size_t>(count1 - s)] ==
                   image2.bytes[static_cast<size_t>(count2 - s)]) {
            ++s;
        }
        // The corners are counts of bytes before the box and up to its end, while
        // refine_and_report takes 1-based starts. For "abcXdYef" against "abcPdQef", p is 3 and s
        // is 2, so the box (3, 3, 6, 6) holds positions 4 to 6.
        bisect(p, p, count1 - s, count2 - s);
        // Sent even when s is 0, since start plus length then still lands one past both ends. With
        // an empty first file and "xy" it is (1, 3, 0), and both bytes must be reported once it
        // returns.
        refine_and_report(count1 - s + 1, count2 - s + 1, s);
    }

    // The listing of the current pair.
    std::string whole_listing() { return read_stream(listing).substr(pair_start); }

    // The headings written since the last call.
    std::string new_headings() {
        // Moves seen forward, so a second call without new output returns an empty string; call it
        // once per stretch.
        std::string text = whole_listing();
        std::string added = text.substr(seen);
        seen = text.size();
        return headings(added);
    }
};

// One stretch and the state expected right after it. Positions are 1-based but headings use
// offsets from 0, so position 4 is byte 0003. The reported positions can run ahead of the
// headings: after (5, 5, 1) in the first example both are 4, yet the heading for byte 0003 comes
// only with the last call.
struct Call {
    int start1, start2, length;
    std::string flags1, flags2;
    int reported1, reported2;
    std::string reported;  // headings written by this call
};

struct Example {
    const char* name;
    std::string one, two;
    int context;
    std::vector<Call> calls;
};

TEST_F(RefineTest, ExamplesCallByCall) {
    const Example examples[] = {
        {"context off",
         "abcXdYef",
         "abcPdQef",
         0,
         {
             {1, 1, 3, "111.....", "111.....", 0, 0, ""},  // the only run is held back
             {4, 4, 0, "111.....", "111.....", 0, 0, ""},  // refused
             {5, 4, 0, "111.....", "111.....", 0, 0, ""},
             {5, 4, 0, "111.....", "111.....", 0, 0, ""},
             {5, 5, 1, "11101...", "11101...", 4, 4, "Unchanged bytes 0000-0002"},
             {6, 6, 0, "11101...", "11101...", 4, 4, ""},
             {7, 6, 0, "11101...", "11101...", 4, 4, ""},
             {7, 6, 0, "11101...", "11101...", 4, 4, ""},
             {7, 7, 2, "11101011", "11101011", 8, 8,
              "Changed byte 0003|To|Unchanged byte 0004|Changed byte 0005|To|"
              "Unchanged bytes 0006-0007"},
         }},
        {"context 1: the lone d between two changes is folded into one change",
         "abcXdYef",
         "abcPdQef",
         1,
         {
             {1, 1, 3, "111.....", "111.....", 0, 0, ""},
             {4, 4, 0, "111.....", "111.....", 0, 0, ""},
             {5, 5, 1, "11101...", "11101...", 4, 4, "Unchanged bytes 0000-0002"},
             {7, 6, 0, "11101...", "11101...", 4, 4, ""},
             {7, 7, 2, "11100011", "11100011", 8, 8,
              "Changed bytes 0003-0005|To|Unchanged bytes 0006-0007"},
         }},
        {"the slide: the match moves to the earliest equal byte",
         "a",
         "baa",
         0,
         {
             {1, 1, 0, ".", "...", 0, 0, ""},
             {1, 2, 0, ".", "...", 0, 0, ""},
             {1, 3, 1, "1", "010", 1, 3,
              "Inserted before byte 0000|Unchanged byte 0000|Inserted after byte 0000"},
         }},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.name);
        start_pair(e.one, e.two, e.context);
        // Each call builds on the state left by those before it, so rows can't be reordered or
        // removed on their own. In the context 1 example, position 5 is marked 1 by the third call
        // and turned back to 0 by the last.
        for (const Call& c : e.calls) {
            SCOPED_TRACE(::testing::Message() << "call (" << c.start1 << ", " << c.start2 << ", "
                                              << c.length << ")");
            refine_and_report(c.start1, c.start2, c.length);
            EXPECT_EQ(flags_text(match_map1, marked_to1, count1), c.flags1);
            EXPECT_EQ(flags_text(match_map2, marked_to2, count2), c.flags2);
            EXPECT_EQ(reported_to1, c.reported1);
            EXPECT_EQ(reported_to2, c.reported2);
            EXPECT_EQ(new_headings(), c.reported);
        }
        // Expected to be 1 even for the first pair, which has two separate changes, so this is not
        // a count of changes.
        EXPECT_EQ(differences_found, 1);
    }
}

TEST_F(RefineTest, ListingOfTheFirstExample) {
    // The last argument turns the listing of unchanged runs off, so only the bytes at offsets 3
    // and 5 appear. The whole text is compared here, including blank lines, line ends and dumps
    // that headings would drop.
    start_pair("abcXdYef", "abcPdQef", 0, 0);
    compare_steps();
    EXPECT_EQ(whole_listing(), "\r\nChanged byte 0003\r\n" + dump_line(3, "X") + "To\r\n" +
                                   dump_line(3, "P") + "\r\nChanged byte 0005\r\n" +
                                   dump_line(5, "Y") + "To\r\n" + dump_line(5, "Q"));
}

// Only the final state of a pair is given, so the flags have no '.': every position must be marked
// by then.
struct PairCase {
    const char* name;
    std::string one, two;
    int context;
    std::string flags1, flags2;
    std::string reported;
};

// Whole pairs, stretches handed over as the comparison of a pair does.
TEST_F(RefineTest, WholePairs) {
    // The two "abba" against "cba" cases show the steps working together. The suffix "ba" arrives
    // as (3, 2, 2); with context 0 the b slides from position 3 to 2, giving 0101, and with
    // context 1 that lone b is folded and then matched again beside the a, giving 0011.
    const PairCase cases[] = {
        {"identical files: the prefix reaches both ends and is reported at once", "abc", "abc",
         0, "111", "111", "Unchanged bytes 0000-0002"},
        {"two empty files: nothing is reported", "", "", 3, "", "", ""},
        {"an empty first file", "", "xy", 0, "", "00", "Inserted before byte 0000"},
        {"a slide in the first file", "baa", "a", 0, "010", "1",
         "Deleted byte 0000|Unchanged byte 0001|Deleted byte 0002"},
        {"a run one longer than the context stays", "aXbcYd", "aPbcQd", 1, "101101", "101101",
         "Unchanged byte 0000|Changed byte 0001|To|Unchanged bytes 0002-0003|Changed byte 0004|"
         "To|Unchanged byte 0005"},
        {"a run as long as the context is folded", "aXbcYd", "aPbcQd", 2, "100001", "100001",
         "Unchanged byte 0000|Changed bytes 0001-0004|To|Unchanged byte 0005"},
        {"a short run at the first byte of file 1 stays", "aXb", "QaYb", 5, "101", "0101",
         "Inserted before byte 0000|Unchanged byte 0000|Changed byte 0001|To|Unchanged byte 0002"},
        {"the same run after a change is folded", "ZaXb", "QaYb", 5, "0001", "0001",
         "Changed bytes 0000-0002|To|Unchanged byte 0003"},
        {"the slide splits the suffix b a of file 1 into b . a", "abba", "cba", 0, "0101", "011",
         "Changed byte 0000|To|Unchanged byte 0001|Deleted byte 0002|Unchanged byte 0003"},
        {"the lone b is folded, then re-extension joins it to the run again", "abba", "cba", 1,
         "0011", "011", "Changed bytes 0000-0001|To|Unchanged bytes 0002-0003"},
        {"a short run at the end of file 1 followed by an insertion stays", "aXb", "aYbZ", 1,
         "101", "1010",
         "Unchanged byte 0000|Changed byte 0001|To|Unchanged byte 0002|Inserted after byte 0002"},
        {"a short run at the first byte of file 2 stays", "XaY", "aZ", 1, "010",
         "10", "Deleted byte 0000|Unchanged byte 0001|Changed byte 0002|To"},
    };
    for (const PairCase& t : cases) {
        SCOPED_TRACE(t.name);
        start_pair(t.one, t.two, t.context);
        compare_steps();
        EXPECT_EQ(flags_text(match_map1, marked_to1, count1), t.flags1);
        EXPECT_EQ(flags_text(match_map2, marked_to2, count2), t.flags2);
        // Nothing may remain held back after the suffix call, whatever the lengths; for two empty
        // files both sides are 0.
        EXPECT_EQ(reported_to1, count1);
        EXPECT_EQ(reported_to2, count2);
        EXPECT_EQ(headings(whole_listing()), t.reported);
    }
}

}  // namespace
