// Whole comparisons of a few thousand random small pairs, listed with -a in
// file mode and parsed back: the reports rebuild both files exactly, every
// byte is covered once, unchanged runs pair equal bytes, with -c off the
// unchanged bytes are a longest common subsequence, and with -c<n> no short
// run is left between two changes. After every stretch the search hands
// over, the unreported part still pairs equal bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/screen.h"
#include "engine/engine.h"
#include "options/options.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define PROPERTY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The inner test stands on its own line because a preprocessor without __has_feature could not
// parse its argument list, even after a failed defined() in the same condition.
#define PROPERTY_SANITIZED 1
#endif
#endif

namespace {

#ifdef PROPERTY_SANITIZED
// Both counts are multiples of 60, the number of rounds after which alphabet, shape and context on
// or off have met in all combinations, so none is favoured.
constexpr int PROPERTY_PAIRS = 1500;
#else
constexpr int PROPERTY_PAIRS = 3000;
#endif

// Longest common subsequence by the usual table, kept as one row: after some bytes of one, row[j]
// is the answer for those bytes against the first j bytes of two. For "ab" against "ba" the row
// goes 0 0 1, then 0 1 1, and the result is 1. An empty string gives 0.
int lcs_length(const std::string& one, const std::string& two) {
    std::vector<int> row(two.size() + 1, 0);
    for (char v : one) {
        int diagonal = 0;
        for (size_t j = 1; j <= two.size(); ++j) {
            // The old value must be taken before row[j] is overwritten: it is the upper neighbour
            // now and the diagonal one for the next j.
            int above = row[j];
            row[j] = v == two[j - 1] ? diagonal + 1 : std::max(above, row[j - 1]);
            diagonal = above;
        }
    }
    return row[two.size()];
}

// Checks, after each stretch, that the unreported parts of both files hold
// the same number of matched positions and that the run walk over them pairs
// equal bytes.
std::string invariant_failure;

// Stands in for refine_and_report as snake_receiver: it does the real work first, then walks the
// state that work left behind. Only the first failure is kept, since later stretches would merely
// repeat its consequences.
void checked_receiver(int start1, int start2, int length) {
    refine_and_report(start1, start2, length);
    if (!invariant_failure.empty()) return;
    // Positions count from 1, and reported_to1 and reported_to2 are the last ones already listed.
    // The walk pairs the k-th marked position of one file with the k-th of the other: marks at 3
    // and 5 against 4 and 5 pair 3 with 4, and 5 with 5.
    int i1 = reported_to1 + 1, i2 = reported_to2 + 1;
    while (true) {
        while (i1 <= marked_to1 && match_map1[static_cast<size_t>(i1)] == 0) ++i1;
        while (i2 <= marked_to2 && match_map2[static_cast<size_t>(i2)] == 0) ++i2;
        // Both sides must run out in the same step; if just one does, the other has a mark left
        // without a partner.
        bool more1 = i1 <= marked_to1, more2 = i2 <= marked_to2;
        if (more1 != more2) {
            invariant_failure = "unequal numbers of matched positions after (" +
                                std::to_string(start1) + ", " + std::to_string(start2) + ", " +
                                std::to_string(length) + ")";
            return;
        }
        if (!more1) return;
        if (image1.bytes[static_cast<size_t>(i1)] != image2.bytes[static_cast<size_t>(i2)]) {
            invariant_failure = "positions " + std::to_string(i1) + " and " + std::to_string(i2) +
                                " paired with different bytes";
            return;
        }
        ++i1;
        ++i2;
    }
}

int hex_value(const std::string& text) { return static_cast<int>(std::stoul(text, nullptr, 16)); }

bool is_dump_line(const std::string& line) {
    // The length test comes first: it makes line[7] valid here, and it also covers the last cell
    // read by dump_line_bytes, which ends before column 45.
    if (line.size() < 50 || line.compare(0, 3, "   ") != 0 || line[7] != ':') return false;
    return std::all_of(line.begin() + 3, line.begin() + 7, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    });
}

// The bytes of one dump line, from its hexadecimal cells.
std::string dump_line_bytes(const std::string& line) {
    std::string bytes;
    for (int i = 0; i < 16; ++i) {
        // Four groups of four cells, nine columns from group to group: eight digits and a gap.
        // Cell 5 is the second of the second group, at 10 + 9 + 2 = 21.
        size_t at = 10 + static_cast<size_t>(i / 4) * 9 + static_cast<size_t>(i % 4) * 2;
        std::string cell = line.substr(at, 2);
        // A short last row is filled with blanks, so the first blank cell ends the bytes.
        if (cell == "  ") break;
        bytes.push_back(static_cast<char>(hex_value(cell)));
    }
    return bytes;
}

// What parse_listing recovers: both files, the number of bytes reported as unchanged, the first
// inconsistency (empty if there was none) and the closing line.
struct Rebuilt {
    std::string one, two;
    int unchanged = 0;
    std::string error;
    std::string closing;
};

// Reads the reports of a pair's listing back into the two files. Every dump
// must continue its file exactly where the previous piece of that file
// ended, and every heading must name the positions its dumps show.
Rebuilt parse_listing(const std::string& listing, int context) {
    // A small state machine over the lines: a heading sets target, the dump lines after it append
    // to the files that target names, and the next other line ends the piece. The sizes of out.one
    // and out.two double as the current offsets.
    Rebuilt out;
    std::vector<std::string> lines;
    for (size_t at = 0; at < listing.size();) {
        size_t end = listing.find("\r\n", at);
        // A last line without a line end is still taken; at then passes the size and the loop
        // stops.
        if (end == std::string::npos) end = listing.size();
        lines.push_back(listing.substr(at, end - at));
        at = end + 2;
    }

    // Pieces of the current report: 1 = file 1 only, 2 = file 2 only,
    // 3 = unchanged (file 1's bytes, in both files).
    int target = 0;
    int heading_first = -1, heading_last = -1;
    struct Unchanged {
        int start1, start2, length;
    };
    std::vector<Unchanged> runs;
    std::vector<int> kinds;  // per report: 'C', 'D', 'I', 'U'
    // Parsing goes on after a failure, but the first reason is kept because later ones may only
    // follow from it.
    auto fail = [&](const std::string& why) {
        if (out.error.empty()) out.error = why;
    };
    int piece_start1 = 0;
    for (const std::string& line : lines) {
        if (is_dump_line(line)) {
            std::string bytes = dump_line_bytes(line);
            int offset = hex_value(line.substr(3, 4));
            if (target == 1 || target == 3) {
                // Offsets in the dump count from 0, so the next one due equals the number of bytes
                // rebuilt so far. A gap, an overlap or a repeated row shows here.
                if (offset != static_cast<int>(out.one.size())) fail("file 1 dump out of place: " + line);
                if (target == 3) {
                    out.two += bytes;
                    out.unchanged += static_cast<int>(bytes.size());
                    // The run was entered with length 0 by its heading and grows with its dump
                    // lines.
                    runs.back().length += static_cast<int>(bytes.size());
                }
                out.one += bytes;
            } else if (target == 2) {
                if (offset != static_cast<int>(out.two.size())) fail("file 2 dump out of place: " + line);
                out.two += bytes;
            } else {
                fail("dump line outside a report: " + line);
            }
            continue;
        }
        if (target == 1 || target == 3) {
            // A heading can be checked only once its dump has ended. With 5 bytes of file 1
            // rebuilt, "bytes 0005-0007" needs piece_start1 5 and, after three more bytes, a last
            // position of 7.
            int last = static_cast<int>(out.one.size()) - 1;
            if (heading_first != piece_start1 || heading_last != last) {
                fail("heading range does not match the dump before: " + line);
            }
        }
        // Cleared for headings and other text alike, so that a dump line with no heading directly
        // before it is reported as stray.
        target = 0;
        const int position1 = static_cast<int>(out.one.size());
        auto range = [&](const std::string& rest) {
            // "byte XXXX" or "bytes XXXX-YYYY"
            if (rest.compare(0, 6, "bytes ") == 0) {
                heading_first = hex_value(rest.substr(6, 4));
                heading_last = hex_value(rest.substr(11, 4));
            } else {
                heading_first = heading_last = hex_value(rest.substr(5, 4));
            }
            piece_start1 = position1;
        };
        if (line.compare(0, 8, "Changed ") == 0 || line.compare(0, 8, "Deleted ") == 0) {
            range(line.substr(8));
            target = 1;
            kinds.push_back(line[0]);
        } else if (line == "To") {
            // The second half of a change adds no kind of its own; the 'C' pushed by its heading
            // must still be the latest.
            if (kinds.empty() || kinds.back() != 'C') fail("To outside a change");
            target = 2;
        } else if (line.compare(0, 9, "Inserted ") == 0) {
            // An insertion is placed by the byte of file 1 it follows: "after byte 0004" is right
            // only when five bytes of file 1 have been rebuilt. With none there is no such byte,
            // hence the separate wording.
            if (line == "Inserted before byte 0000") {
                if (position1 != 0) fail("insertion before byte 0000 after bytes of file 1");
            } else if (line.compare(0, 20, "Inserted after byte ") != 0 ||
                       hex_value(line.substr(20, 4)) != position1 - 1) {
                fail("insertion at the wrong place: " + line);
            }
            target = 2;
            kinds.push_back('I');
        } else if (line.compare(0, 10, "Unchanged ") == 0) {
            range(line.substr(10));
            // Both start positions are noted before the dump moves them; the context check below
            // needs them.
            runs.push_back({position1, static_cast<int>(out.two.size()), 0});
            target = 3;
            kinds.push_back('U');
        } else if (line == "Comparison complete" || line == "Bytes in files are identical") {
            out.closing = line;
        }
    }

    // With context on, a run between two changes that starts after the first
    // byte of both files and ends before the last byte of both is longer than
    // the context.
    if (context > 0) {
        const int n1 = static_cast<int>(out.one.size()), n2 = static_cast<int>(out.two.size());
        for (const Unchanged& r : runs) {
            // Runs touching the start or end of either file are exempt, as they do not lie between
            // two changes. With a context of 3, an inner run of 3 bytes fails and one of 4 passes.
            if (r.start1 > 0 && r.start2 > 0 && r.start1 + r.length < n1 &&
                r.start2 + r.length < n2 && r.length <= context) {
                fail("short run left between changes at " + std::to_string(r.start1));
            }
        }
    }
    return out;
}

// With 256 letters any byte value can come up; with fewer, the bytes are the first letters from
// 'a'. Small alphabets give many equally good matches, and one letter gives files that differ in
// length alone.
std::string random_bytes(std::mt19937& rng, int length, int letters) {
    std::uniform_int_distribution<int> letter(0, letters - 1);
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(letters == 256 ? letter(rng) : 'a' + letter(rng)));
    return bytes;
}

std::string with_edits(std::mt19937& rng, std::string text, int edits, int letters) {
    std::uniform_int_distribution<int> kind(0, 2);
    for (int e = 0; e < edits; ++e) {
        // The range includes the end of the text: an insertion there appends, while a replacement
        // or a cut there is skipped. So fewer edits than asked for may take effect, and an empty
        // text can still grow.
        size_t at = std::uniform_int_distribution<size_t>(0, text.size())(rng);
        std::string letter = random_bytes(rng, 1 + static_cast<int>(rng() % 3), letters);
        switch (kind(rng)) {
            case 0:
                // One byte gives way to one to three, so a replacement may also lengthen the text.
                if (at < text.size()) text.replace(at, 1, letter);
                break;
            case 1:
                if (at < text.size()) text.erase(at, 1 + rng() % 3);
                break;
            default:
                text.insert(at, letter);
                break;
        }
    }
    return text;
}

std::string with_block_moved(std::mt19937& rng, std::string text) {
    if (text.size() < 4) return text;
    size_t from = rng() % text.size();
    // from is below the size, so the divisor is at least 1; the block has at most 12 bytes and
    // stays within the text.
    size_t length = 1 + rng() % std::min<size_t>(12, text.size() - from);
    std::string block = text.substr(from, length);
    text.erase(from, length);
    // The added 1 allows the end as a target and avoids a division by zero when the whole text was
    // cut out. The block may land where it came from.
    text.insert(rng() % (text.size() + 1), block);
    return text;
}

// The engine takes its options, streams and receiver from globals, so the fixture saves or resets
// the ones it changes and keeps other tests in the same process unaffected.
class PropertyTest : public ::testing::Test {
protected:
    OptionRecord saved_options{};
    int16_t saved_to_screen = 0;

    void SetUp() override {
        saved_options = working_options;
        saved_to_screen = to_screen;
        fake_terminal_reset();
        to_screen = 0;
        std::memset(working_options.screen_values, 0, sizeof working_options.screen_values);
        std::memset(working_options.file_values, 0, sizeof working_options.file_values);
        // With to_screen 0 the options for file output are the ones set; the screen values stay
        // zero.
        working_options.file_values[OPTION_A] = 1;
        snake_receiver = checked_receiver;
    }
    void TearDown() override {
        working_options = saved_options;
        to_screen = saved_to_screen;
        snake_receiver = refine_and_report;
        // Also covers a comparison that leaves by an exception, when the loop has not put the
        // stream back itself.
        output_stream = stdout;
    }
};

TEST_F(PropertyTest, RandomPairsListBackIntoTheirFiles) {
    TempDir dir;
    const std::string name1 = dir.file("old.bin"), name2 = dir.file("new.bin");
    // The fixed seed makes a failing round come back on the next run. Another standard library may
    // draw other values from its distributions, so round numbers compare only within one.
    std::mt19937 rng(20240611);
    const int alphabets[] = {1, 2, 4, 256};

    for (int round = 0; round < PROPERTY_PAIRS; ++round) {
        const int letters = alphabets[round % 4];
        // Lengths from 0 to 47 include empty files; the 300 bytes of every fiftieth round need
        // offsets above 00FF.
        const int size = round % 50 == 0 ? 300 : static_cast<int>(rng() % 48);
        std::string one = random_bytes(rng, size, letters), two;
        // Dividing by 4 first lets a shape stay while the four alphabets pass: round 13 has the
        // second alphabet and shape 3.
        switch ((round / 4) % 5) {
            case 0:
                two = random_bytes(rng, static_cast<int>(rng() % 48), letters);
                break;
            case 1:
                two = with_edits(rng, one, 1 + static_cast<int>(rng() % 3), letters);
                break;
            case 2:
                two = with_block_moved(rng, with_edits(rng, one, static_cast<int>(rng() % 2), letters));
                break;
            case 3: {
                // Long equal ends around a short difference.
                std::string head = random_bytes(rng, static_cast<int>(rng() % 20), letters);
                std::string tail = random_bytes(rng, static_cast<int>(rng() % 20), letters);
                std::string middle = random_bytes(rng, static_cast<int>(rng() % 4), letters);
                two = head + with_edits(rng, middle, 1, letters) + tail;
                // This shape replaces the file drawn above, so that both files share the same head
                // and tail.
                one = head + middle + tail;
                break;
            }
            default:
                two = with_edits(rng, one, 4 + static_cast<int>(rng() % 8), letters);
                break;
        }
        // Swapping turns insertions into deletions and puts the longer file on either side.
        if (rng() % 2) std::swap(one, two);
        const int context = round % 3 == 0 ? 1 + static_cast<int>(rng() % 4) : 0;
        working_options.file_values[OPTION_C] = static_cast<int16_t>(context);
        write_file(name1, one);
        write_file(name2, two);

        std::FILE* listing = std::tmpfile();
        ASSERT_NE(listing, nullptr);
        output_stream = listing;
        // checked_receiver stops checking once this is set, so it must be empty before a new pair.
        invariant_failure.clear();
        compare_pair(name1.c_str(), name2.c_str());
        // Put back before the temporary file is closed, so that output_stream does not keep
        // pointing to a closed stream.
        output_stream = stdout;
        std::string text = read_stream(listing);
        std::fclose(listing);

        SCOPED_TRACE(::testing::Message() << "round " << round << ", -c" << context << ", \""
                                          << one << "\" / \"" << two << "\"");
        // Looked at before the listing, because it names the stretch after which the maps first
        // went wrong, while a listing error shows only the result.
        ASSERT_EQ(invariant_failure, "");
        Rebuilt back = parse_listing(text, context);
        ASSERT_EQ(back.error, "") << text;
        ASSERT_EQ(back.one, one) << text;
        ASSERT_EQ(back.two, two) << text;
        ASSERT_EQ(back.closing, one == two ? "Bytes in files are identical" : "Comparison complete");
        if (context == 0) {
            ASSERT_EQ(back.unchanged, lcs_length(one, two)) << text;
        } else {
            // Merging short runs into the changes around them can only lower the number of
            // unchanged bytes, so the longest common subsequence is just an upper bound here.
            ASSERT_LE(back.unchanged, lcs_length(one, two)) << text;
        }
    }
}

}  // namespace
