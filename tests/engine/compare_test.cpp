// Whole pairs, byte for byte: the heading, the listing lines, the reports,
// the closing line, the abandoned pairs, the rule between pairs, the status
// line, and the clean-up of everything a pair held.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/screen.h"
#include "console/status.h"
#include "engine/engine.h"
#include "options/options.h"
#include "pairing/pairing.h"
#include "report/report.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/listing_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono;

// The value counts UTC seconds, and the 2:05p expected in the listing lines is that same clock
// time with no zone offset.
const sys_seconds stamp = sys_days{year{1992} / 3 / 7} + hours{14} + minutes{5};

// Descriptors open when the test began.
size_t descriptors_at_start = 0;

struct CompareFixture : ListingFixture {
    void SetUp() override {
        ListingFixture::SetUp();
        // Marks the next pair as the first of the run, so its listing starts without the rule of
        // underscores.
        first_pair = 1;
        // Counted after the base set-up, so that descriptors the fixture itself holds belong to
        // the baseline and do not look like leaks.
        descriptors_at_start = open_descriptors();
    }

    // The date is set after the bytes are written, since writing would move it to the current
    // time. Every listing line can then be compared as fixed text.
    static void make(const std::string& name, const std::string& bytes) {
        write_file(name, bytes);
        std::filesystem::last_write_time(name, std::chrono::file_clock::from_sys(stamp));
    }
};

// The listing line of a file in the 12-column name field, dated 7 March
// 1992, 14:05.
std::string listed(const std::string& name, size_t size) {
    std::string line = "   " + name;
    if (name.size() < 12) line.append(12 - name.size(), ' ');
    // The size is right-aligned in nine columns: 32701 gets four spaces in front, 3 gets eight. It
    // must not have more than nine digits, or the unsigned subtraction wraps.
    std::string digits = std::to_string(size);
    return line + "  " + std::string(9 - digits.size(), ' ') + digits + "   3-07-92   2:05p\r\n";
}

// Builds one dump line. The hex text brings its own leading space and a space between groups of
// four bytes, as in " 58646464 59".
std::string dump_line(const char* offset, const std::string& hex, const std::string& chars) {
    std::string line = std::string("   ") + offset + ": " + hex;
    // Pads to column 45, where the quoted characters' gap begins. A four-digit offset makes the
    // prefix nine characters, which leaves 36 for hex, just enough for four groups of a space and
    // eight digits. Longer hex would wrap the subtraction.
    line.append(45 - line.size(), ' ');
    return line + "    \"" + chars + "\"\r\n";
}

// The closing line is chosen from the reports: none means identical files. Pairs that list
// unchanged bytes of identical files break that link, so their test spells out the whole text.
std::string pair_listing(const std::string& bytes1, const std::string& bytes2,
                         const std::string& reports) {
    return "\r\nCompare files:\r\n" + listed("a.bin", bytes1.size()) + listed("b.bin", bytes2.size()) +
           reports + "\r\n" + (reports.empty() ? "Bytes in files are identical\r\n" : "Comparison complete\r\n");
}


// What a pair leaves behind: empty images and match maps (their storage is
// kept for the next pair) and no file still open.
void expect_pair_released() {
    EXPECT_TRUE(image1.bytes.empty());
    EXPECT_TRUE(image2.bytes.empty());
    EXPECT_EQ(count1, 0);
    EXPECT_EQ(count2, 0);
    EXPECT_TRUE(match_map1.empty());
    EXPECT_TRUE(match_map2.empty());
    // Compared with the count from SetUp and not with zero, since the process has descriptors of
    // its own.
    EXPECT_EQ(open_descriptors(), descriptors_at_start);
}

struct PairCase {
    const char* name;
    std::string bytes1;
    std::string bytes2;
    // The first three values are switches, but c is a length: unchanged runs of up to that many
    // bytes between two changes are folded into one change. With 1, a one-byte run is folded and a
    // three-byte run is kept; with 3, the three-byte run is folded too.
    int options[4];  // a, s, x, c
    // Only the text between the two file lines and the closing line; pair_listing adds the rest.
    std::string reports;
};

using ComparePair = CompareFixture;

TEST_F(ComparePair, WholeListings) {
    // CD at offset 2 of the first file becomes XYZ at offset 2 of the second, so the two halves of
    // a change may differ in length.
    const std::string change_example_reports =
        "\r\nChanged bytes 0002-0003\r\n" + dump_line("0002", " 4344", "CD") + "To\r\n" +
        dump_line("0002", " 58595A", "XYZ");
    // Offsets are hexadecimal and start at zero. An insertion names the byte of the first file it
    // follows, while its dump shows the offset in the second file: abde against abcde is inserted
    // after 0001 and dumped at 0002. Where several alignments are equally short, the earliest
    // bytes match, so aaa against aaaa reports the last a as inserted. The control-byte strings
    // carry an explicit length because they contain a zero byte.
    const std::vector<PairCase> cases = {
        {"identical files", "same bytes", "same bytes", {0, 0, 0, 0}, ""},
        {"two empty files", "", "", {0, 0, 0, 0}, ""},
        {"empty against non-empty", "", "xyz", {0, 0, 0, 0},
         "\r\nInserted before byte 0000\r\n" + dump_line("0000", " 78797A", "xyz")},
        {"non-empty against empty", "xyz", "", {0, 0, 0, 0},
         "\r\nDeleted bytes 0000-0002\r\n" + dump_line("0000", " 78797A", "xyz")},
        {"prefix of the other", "aaa", "aaaa", {0, 0, 0, 0},
         "\r\nInserted after byte 0002\r\n" + dump_line("0003", " 61", "a")},
        {"two bytes changed into three", "ABCDEFGH", "ABXYZEFGH", {0, 0, 0, 0}, change_example_reports},
        {"change at the start", "Xbcdef", "Ybcdef", {0, 0, 0, 0},
         "\r\nChanged byte 0000\r\n" + dump_line("0000", " 58", "X") + "To\r\n" + dump_line("0000", " 59", "Y")},
        {"change in the middle", "abXdef", "abYdef", {0, 0, 0, 0},
         "\r\nChanged byte 0002\r\n" + dump_line("0002", " 58", "X") + "To\r\n" + dump_line("0002", " 59", "Y")},
        {"change at the end", "abcdeX", "abcdeY", {0, 0, 0, 0},
         "\r\nChanged byte 0005\r\n" + dump_line("0005", " 58", "X") + "To\r\n" + dump_line("0005", " 59", "Y")},
        {"insertion at the start", "bcd", "abcd", {0, 0, 0, 0},
         "\r\nInserted before byte 0000\r\n" + dump_line("0000", " 61", "a")},
        {"insertion in the middle", "abde", "abcde", {0, 0, 0, 0},
         "\r\nInserted after byte 0001\r\n" + dump_line("0002", " 63", "c")},
        {"insertion at the end", "abc", "abcd", {0, 0, 0, 0},
         "\r\nInserted after byte 0002\r\n" + dump_line("0003", " 64", "d")},
        {"deletion at the start", "Xabc", "abc", {0, 0, 0, 0},
         "\r\nDeleted byte 0000\r\n" + dump_line("0000", " 58", "X")},
        {"deletion in the middle", "abXcd", "abcd", {0, 0, 0, 0},
         "\r\nDeleted byte 0002\r\n" + dump_line("0002", " 58", "X")},
        {"deletion at the end", "abcX", "abc", {0, 0, 0, 0},
         "\r\nDeleted byte 0003\r\n" + dump_line("0003", " 58", "X")},
        {"two separate changes", "abcXdYef", "abcPdQef", {0, 0, 0, 0},
         "\r\nChanged byte 0003\r\n" + dump_line("0003", " 58", "X") + "To\r\n" +
             dump_line("0003", " 50", "P") + "\r\nChanged byte 0005\r\n" + dump_line("0005", " 59", "Y") +
             "To\r\n" + dump_line("0005", " 51", "Q")},
        {"option a", "aXb", "aYb", {1, 0, 0, 0},
         "\r\nUnchanged byte 0000\r\n" + dump_line("0000", " 61", "a") + "\r\nChanged byte 0001\r\n" +
             dump_line("0001", " 58", "X") + "To\r\n" + dump_line("0001", " 59", "Y") +
             "\r\nUnchanged byte 0002\r\n" + dump_line("0002", " 62", "b")},
        {"option c1 folds a one-byte run", "abcXdYef", "abcPdQef", {0, 0, 0, 1},
         "\r\nChanged bytes 0003-0005\r\n" + dump_line("0003", " 586459", "XdY") + "To\r\n" +
             dump_line("0003", " 506451", "PdQ")},
        {"option c1 keeps a three-byte run", "abcXdddYef", "abcPdddQef", {0, 0, 0, 1},
         "\r\nChanged byte 0003\r\n" + dump_line("0003", " 58", "X") + "To\r\n" +
             dump_line("0003", " 50", "P") + "\r\nChanged byte 0007\r\n" + dump_line("0007", " 59", "Y") +
             "To\r\n" + dump_line("0007", " 51", "Q")},
        {"option c3 folds a three-byte run", "abcXdddYef", "abcPdddQef", {0, 0, 0, 3},
         "\r\nChanged bytes 0003-0007\r\n" + dump_line("0003", " 58646464 59", "XdddY") + "To\r\n" +
             dump_line("0003", " 50646464 51", "PdddQ")},
        {"control bytes without option x", std::string("a\x01\x00", 3), std::string("a\x02\x00", 3),
         {0, 0, 0, 0},
         "\r\nChanged byte 0001\r\n" + dump_line("0001", " 01", "\xFA") + "To\r\n" +
             dump_line("0001", " 02", "\xFA")},
        {"control bytes with option x", std::string("a\x01\x00", 3), std::string("a\x02\x00", 3),
         {0, 0, 1, 0},
         "\r\nChanged byte 0001\r\n" + dump_line("0001", " 01", "\x01") + "To\r\n" +
             dump_line("0001", " 02", "\x02")},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp once, so each pass first closes that state and
        // opens a new one. This gives every case an empty output, a first pair without the rule
        // and a fresh descriptor count, and leaves one SetUp open for the framework's own
        // TearDown.
        TearDown();
        SetUp();
        set_options(c.options[0], c.options[1], c.options[2], c.options[3]);
        make("a.bin", c.bytes1);
        make("b.bin", c.bytes2);
        compare_pair("a.bin", "b.bin");
        EXPECT_EQ(output(), pair_listing(c.bytes1, c.bytes2, c.reports));
        expect_pair_released();
    }
}

// Option s shows only what is equal, yet the pair still closes as differing.
TEST_F(ComparePair, OptionSStillClosesAsDiffering) {
    // The changed byte 1 is left out of the listing, but the closing line follows the result of
    // the comparison and not what was printed.
    set_options(0, 1, 0, 0);
    make("a.bin", "aXb");
    make("b.bin", "aYb");
    compare_pair("a.bin", "b.bin");
    EXPECT_EQ(output(), "\r\nCompare files:\r\n" + listed("a.bin", 3) + listed("b.bin", 3) +
                            "\r\nUnchanged byte 0000\r\n" + dump_line("0000", " 61", "a") +
                            "\r\nUnchanged byte 0002\r\n" + dump_line("0002", " 62", "b") +
                            "\r\nComparison complete\r\n");
}

// Without options an identical pair prints no report at all. Here the single unchanged run is
// listed, and the closing line still says identical.
TEST_F(ComparePair, OptionSOnIdenticalFilesShowsTheWholeFile) {
    set_options(0, 1, 0, 0);
    make("a.bin", "z");
    make("b.bin", "z");
    compare_pair("a.bin", "b.bin");
    EXPECT_EQ(output(), "\r\nCompare files:\r\n" + listed("a.bin", 1) + listed("b.bin", 1) +
                            "\r\nUnchanged byte 0000\r\n" + dump_line("0000", " 7A", "z") +
                            "\r\nBytes in files are identical\r\n");
}

// An abandoned pair ends with its error line; the next pair starts with the
// rule and is compared as usual, its dumps read from the start of its files.
TEST_F(ComparePair, MissingSecondFileThenTheNextPair) {
    make("a.bin", "aXb");
    make("b.bin", "aYb");
    // The first file's line stops after its name, without padding, size or date, when the second
    // file cannot be found.
    compare_pair("a.bin", "nothere.bin");
    // Checked before the next pair runs, because that pair's own clean-up could hide something the
    // abandoned one left behind.
    expect_pair_released();
    compare_pair("a.bin", "b.bin");
    EXPECT_EQ(output(), "\r\nCompare files:\r\n   a.bin\r\nTALVO error: file nothere.bin wasn't found\r\n" +
                            std::string(80, '_') + "\r\n" +
                            pair_listing("aXb", "aYb",
                                         "\r\nChanged byte 0001\r\n" + dump_line("0001", " 58", "X") +
                                             "To\r\n" + dump_line("0001", " 59", "Y")));
    expect_pair_released();
}

// On POSIX systems a directory can be opened for reading, so a successful open does not prove that
// the name is a file. It has to be reported just like a missing name.
TEST_F(ComparePair, DirectoryAsSecondNameIsNotAFile) {
    make("a.bin", "a");
    std::filesystem::create_directory("adir");
    compare_pair("a.bin", "adir");
    EXPECT_EQ(output(), "\r\nCompare files:\r\n   a.bin\r\nTALVO error: file adir wasn't found\r\n");
}

TEST_F(ComparePair, MissingFirstFile) {
    make("b.bin", "b");
    // The heading is already out when the first name fails, but neither file gets a line, although
    // the second one exists.
    compare_pair("gone.bin", "b.bin");
    EXPECT_EQ(output(), "\r\nCompare files:\r\nTALVO error: file gone.bin wasn't found\r\n");
    expect_pair_released();
}

// A first file over the limit is refused after its listing line; the second
// file is not even opened, and what was read is released.
TEST_F(ComparePair, FirstFileOverTheLimit) {
    // One byte more than the largest accepted size; TwoFilesAtTheLimit covers the accepted side.
    make("a.bin", std::string(32701, 'a'));
    make("b.bin", "b");
    compare_pair("a.bin", "b.bin");
    EXPECT_EQ(output(), "\r\nCompare files:\r\n" + listed("a.bin", 32701) +
                            "TALVO error: more than 32700 bytes in file a.bin\r\n");
    expect_pair_released();
}

TEST_F(ComparePair, SecondFileOverTheLimit) {
    make("a.bin", "a");
    make("b.bin", std::string(32701, 'b'));
    // Both listing lines appear before the refusal. By then the first file has been taken in as
    // well, so the release check covers both sides.
    compare_pair("a.bin", "b.bin");
    EXPECT_EQ(output(), "\r\nCompare files:\r\n" + listed("a.bin", 1) + listed("b.bin", 32701) +
                            "TALVO error: more than 32700 bytes in file b.bin\r\n");
    expect_pair_released();
}

// Two files at the limit that differ everywhere: the diagonal vectors are
// used over their whole length.
TEST_F(ComparePair, TwoFilesAtTheLimit) {
    // The files share a run of 32699 a's, shifted by one place. Deleting X and inserting Y takes
    // two edits, while changing both ends in place would take four, so the shifted alignment is
    // the one expected.
    std::string bytes1(32700, 'a');
    std::string bytes2(32700, 'a');
    bytes1[0] = 'X';
    bytes2[32699] = 'Y';
    make("a.bin", bytes1);
    make("b.bin", bytes2);
    compare_pair("a.bin", "b.bin");
    // 7FBB is 32699, the last offset in both files. It appears once as the byte of the first file
    // that the insertion follows and once as the place of Y in the second.
    EXPECT_EQ(output(), pair_listing(bytes1, bytes2,
                                     "\r\nDeleted byte 0000\r\n" + dump_line("0000", " 58", "X") +
                                         "\r\nInserted after byte 7FBB\r\n" + dump_line("7FBB", " 59", "Y")));
    expect_pair_released();
}

// The storage kept from a large pair holds its bytes, flags and diagonal
// entries when a small pair follows: the small pair's listing is still the
// one it has alone.
TEST_F(ComparePair, SmallPairAfterALargeOneListsAsAlone) {
    std::string large1(30000, 'a'), large2(30000, 'a');
    // Puts 100 differences into each file, 301 bytes apart and one place out of step with each
    // other. The last start is 29806, so the write at the following offset stays inside the 30000
    // bytes.
    for (size_t at = 7; at < large1.size(); at += 301) {
        large1[at] = 'b';
        large2[at + 1] = 'c';
    }
    // The small pair mixes both directions: X and Y exist only in the first file, Z only in the
    // second. Its runs of a also resemble the large files' filler, so leftover bytes could pass
    // for matches.
    const std::string small1 = "abcXdefaaYg", small2 = "abcdZefaag";
    make("a.bin", small1);
    make("b.bin", small2);
    compare_pair("a.bin", "b.bin");
    const std::string alone = output();
    // Starts a new run, so the large pair is a first pair and the output holds only what follows.
    // The small pair is then compared with no reset in between.
    TearDown();
    SetUp();
    make("a.bin", large1);
    make("b.bin", large2);
    compare_pair("a.bin", "b.bin");
    // Remembers where the large listing ends, so its content need not be known and only the text
    // after it is checked.
    const size_t large_listing = output().size();
    make("a.bin", small1);
    make("b.bin", small2);
    compare_pair("a.bin", "b.bin");
    // The small pair is now the second of its run, so the rule comes before the listing it had
    // alone.
    EXPECT_EQ(output().substr(large_listing), std::string(80, '_') + "\r\n" + alone);
    expect_pair_released();
}

TEST_F(ComparePair, SecondPairStartsWithTheRule) {
    make("a.bin", "same");
    make("b.bin", "same");
    compare_pair("a.bin", "b.bin");
    compare_pair("a.bin", "b.bin");
    std::string one = pair_listing("same", "same", "");
    // The rule stands between the pairs only, with none before the first or after the last, and
    // the second listing repeats the first unchanged.
    EXPECT_EQ(output(), one + std::string(80, '_') + "\r\n" + one);
}

// Redirected, the status texts reach the console only.
TEST_F(ComparePair, RedirectedStatusStaysOffTheListing) {
    make("a.bin", "aXb");
    make("b.bin", "aYb");
    compare_pair("a.bin", "b.bin");
    std::string listing_text = output();
    EXPECT_EQ(listing_text.find("Reading file"), std::string::npos);
    EXPECT_EQ(listing_text.find("Comparing files"), std::string::npos);
    const std::string& console = fake_terminal().text;
    EXPECT_NE(console.find("Reading file a.bin\r"), std::string::npos);
    EXPECT_NE(console.find("Comparing files a.bin and b.bin\r"), std::string::npos);
    // The events of the comparison must be dropped first. Clearing a status line that still shows
    // a text would write to the terminal, so no events after this call means it was already empty.
    fake_terminal_reset();
    show_status("");
    EXPECT_TRUE(fake_terminal().events.empty()) << "the status line was left showing a text";
}

// On the screen: each file's status while it is read, the pair's status
// while it is compared, cleared before the closing line and empty after.
TEST_F(ComparePair, ScreenStatusTexts) {
    // Sends the listing to the terminal, so reports and status texts arrive in one stream and
    // their order can be compared.
    to_screen = 1;
    make("a.bin", "aXb");
    make("b.bin", "aYb");
    compare_pair("a.bin", "b.bin");
    const std::string& console = fake_terminal().text;
    size_t reading1 = console.find("Reading file a.bin\r");
    size_t reading2 = console.find("Reading file b.bin\r");
    size_t comparing = console.find("Comparing files a.bin and b.bin\r");
    size_t report = console.find("\r\nChanged byte 0001\r\n");
    size_t closing = console.find("\r\nComparison complete\r\n");
    // A text that is not found gives npos, the largest value, which would satisfy the "less than"
    // checks below when it stands on the right. Each position is therefore confirmed first.
    ASSERT_NE(reading1, std::string::npos) << console;
    ASSERT_NE(reading2, std::string::npos) << console;
    ASSERT_NE(comparing, std::string::npos) << console;
    ASSERT_NE(report, std::string::npos) << console;
    ASSERT_NE(closing, std::string::npos) << console;
    EXPECT_LT(reading1, reading2);
    EXPECT_LT(reading2, comparing);
    EXPECT_LT(comparing, report);
    EXPECT_LT(report, closing);
    // Searches from the closing line onwards, so the status text shown earlier does not count;
    // only a repeat after the closing line would fail.
    EXPECT_EQ(console.find("Comparing files", closing), std::string::npos);
    EXPECT_NE(console.find(listed("a.bin", 3)), std::string::npos);
    // With the screen as target, nothing may reach the redirected listing.
    EXPECT_EQ(output(), "");
    fake_terminal_reset();
    show_status("");
    EXPECT_TRUE(fake_terminal().events.empty()) << "the status line was left showing a text";
}

}  // namespace
