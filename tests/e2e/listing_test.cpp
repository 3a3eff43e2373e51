// Whole-program listings into a redirected file, byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// 7 March 1992, 14:05 UTC: shown as " 3-07-92   2:05p" with TZ=UTC.
constexpr time_t STAMP = 699977100;
const char STAMP_TEXT[] = " 3-07-92   2:05p";

// The times are set after the write, since writing the bytes would date the file anew. With both
// set to STAMP, the date and time in the expected listing lines can be the constant STAMP_TEXT.
void put_file(const std::string& path, const std::string& bytes) {
    write_file(path, bytes);
    timespec times[2] = {{STAMP, 0}, {STAMP, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Rebuilds the line for one file: the name padded with blanks to width, then the size
// right-aligned in nine columns. "old.bin" with width 12 gets five blanks; a name longer than
// width is kept whole and pushes the rest to the right.
std::string listing_line(const std::string& name, int width, long size) {
    std::string padded = name;
    if (static_cast<int>(padded.size()) < width) padded.append(width - padded.size(), ' ');
    char size_text[32];
    std::snprintf(size_text, sizeof size_text, "%9ld", size);
    return "   " + padded + "  " + size_text + "  " + STAMP_TEXT + "\r\n";
}

// One dump line: offset, up to 16 bytes in four groups, the characters.
std::string dump(int offset, const std::string& bytes, const std::string& characters) {
    // Three blanks, four hex digits, a colon and a blank are nine characters, so offsets up to
    // FFFF fit with room to spare.
    char head[16];
    std::snprintf(head, sizeof head, "   %04X: ", offset);
    std::string line = head;
    // Runs over 16 cells even when fewer bytes are given. A missing byte adds two blanks and each
    // group of four starts with one more, so the quoted characters begin in the same column on
    // short lines and full ones.
    for (size_t i = 0; i < 16; ++i) {
        if (i % 4 == 0) line += ' ';
        if (i < bytes.size()) {
            char cell[3];
            // Without the cast, a byte such as FA would be negative where char is signed, print as
            // FFFFFFFA and be cut to "FF" by the three-character cell.
            std::snprintf(cell, sizeof cell, "%02X", static_cast<unsigned char>(bytes[i]));
            line += cell;
        } else {
            line += "  ";
        }
    }
    return line + "    \"" + characters + "\"\r\n";
}

// For bytes that are shown as themselves. The caller splits longer runs into lines of 16, as the
// hex part stops there while the characters are appended whole.
std::string dump(int offset, const std::string& printable) {
    return dump(offset, printable, printable);
}

// "<date>" has to match what mask_date leaves in the real output. The options string brings its
// own trailing blank, as in "-x ", and is empty when no option is in force.
std::string heading(const std::string& options) {
    return "TALVO version 1.2 - <date>\n\r\nOptions are: " + options + "\r\n";
}

const char COMPLETE[] = "\r\nComparison complete\r\n";
const char IDENTICAL[] = "\r\nBytes in files are identical\r\n";

// One run and its expected text: options are the arguments added after the two names, options_line
// is their echo in the heading, and reports is the text between the second listing line and the
// closing.
struct ListingCase {
    const char* label;
    std::string old_bytes;
    std::string new_bytes;
    std::vector<std::string> options;
    std::string options_line;
    std::string reports;
    const char* closing;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListingCase. A failing case is then named by its label instead of by a dump of the struct's raw
// bytes.
void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.label; }

std::vector<ListingCase> listing_cases() {
    // The two strings differ at offsets 3 and 5 with one equal byte, "d", between them: two
    // reports by default, a single one for 0003-0005 with -c1.
    const std::string change1 = "abcXdYef";
    const std::string change2 = "abcPdQef";
    const std::string changes_each = "\r\nChanged byte 0003\r\n" + dump(3, "X") + "To\r\n" +
                                     dump(3, "P") + "\r\nChanged byte 0005\r\n" + dump(5, "Y") +
                                     "To\r\n" + dump(5, "Q");
    // The length is given because the string holds a zero byte, at which a plain literal would
    // end. The literal is split after \xFF since the "A" would otherwise be read as another hex
    // digit of the escape.
    const std::string controls("Hello\r\n\0\xFF" "A\x1B\t", 12);
    // The byte expected in the character column for one that is not shown as itself. With -x that
    // is CR, LF and tab here, while zero becomes a blank; without it, zero, FF and ESC turn into
    // dots too.
    const std::string dot = "\xFA";
    // Inserted bytes are dumped at their offset in the new file, deleted ones at their offset in
    // the old. In the context cases the differences lie at 1, 4 and 7 with two equal bytes
    // between: -c1 keeps three reports, -c3 joins them into 0001-0007. For "aaa" and "aaaa" the
    // common start takes all three bytes, so the insertion comes after 0002.
    return {
        {"identical", "hello", "hello", {}, "-x ", "", IDENTICAL},
        {"both empty", "", "", {}, "-x ", "", IDENTICAL},
        {"empty first", "", "AB", {}, "-x ", "\r\nInserted before byte 0000\r\n" + dump(0, "AB"),
         COMPLETE},
        {"prefix never overlaps suffix", "aaa", "aaaa", {}, "-x ",
         "\r\nInserted after byte 0002\r\n" + dump(3, "a"), COMPLETE},
        {"two changes", change1, change2, {}, "-x ", changes_each, COMPLETE},
        {"context 1 joins across one byte", change1, change2, {"-c1"}, "-x -c1 ",
         "\r\nChanged bytes 0003-0005\r\n" + dump(3, "XdY") + "To\r\n" + dump(3, "PdQ"), COMPLETE},
        {"context 1 keeps runs of two", "0123456789", "0A23B56C89", {"-c1"}, "-x -c1 ",
         "\r\nChanged byte 0001\r\n" + dump(1, "1") + "To\r\n" + dump(1, "A") +
             "\r\nChanged byte 0004\r\n" + dump(4, "4") + "To\r\n" + dump(4, "B") +
             "\r\nChanged byte 0007\r\n" + dump(7, "7") + "To\r\n" + dump(7, "C"),
         COMPLETE},
        {"context 3 joins runs of two", "0123456789", "0A23B56C89", {"-c3"}, "-x -c3 ",
         "\r\nChanged bytes 0001-0007\r\n" + dump(1, "1234567") + "To\r\n" + dump(1, "A23B56C"),
         COMPLETE},
        {"insertion at the start", "bcd", "abcd", {}, "-x ",
         "\r\nInserted before byte 0000\r\n" + dump(0, "a"), COMPLETE},
        {"insertion in the middle", "abde", "abcde", {}, "-x ",
         "\r\nInserted after byte 0001\r\n" + dump(2, "c"), COMPLETE},
        {"insertion at the end", "abc", "abcd", {}, "-x ",
         "\r\nInserted after byte 0002\r\n" + dump(3, "d"), COMPLETE},
        {"deletion at the start", "abcd", "bcd", {}, "-x ",
         "\r\nDeleted byte 0000\r\n" + dump(0, "a"), COMPLETE},
        {"deletion in the middle", "abcdef", "abef", {}, "-x ",
         "\r\nDeleted bytes 0002-0003\r\n" + dump(2, "cd"), COMPLETE},
        {"deletion at the end", "abcd", "abc", {}, "-x ",
         "\r\nDeleted byte 0003\r\n" + dump(3, "d"), COMPLETE},
        {"all bytes", change1, change2, {"-a"}, "-a -x ",
         "\r\nUnchanged bytes 0000-0002\r\n" + dump(0, "abc") + "\r\nChanged byte 0003\r\n" +
             dump(3, "X") + "To\r\n" + dump(3, "P") + "\r\nUnchanged byte 0004\r\n" + dump(4, "d") +
             "\r\nChanged byte 0005\r\n" + dump(5, "Y") + "To\r\n" + dump(5, "Q") +
             "\r\nUnchanged bytes 0006-0007\r\n" + dump(6, "ef"),
         COMPLETE},
        {"same bytes only", change1, change2, {"-s"}, "-s -x ",
         "\r\nUnchanged bytes 0000-0002\r\n" + dump(0, "abc") + "\r\nUnchanged byte 0004\r\n" +
             dump(4, "d") + "\r\nUnchanged bytes 0006-0007\r\n" + dump(6, "ef"),
         COMPLETE},
        {"same bytes of identical files", "hello", "hello", {"-s"}, "-s -x ",
         "\r\nUnchanged bytes 0000-0004\r\n" + dump(0, "hello"), IDENTICAL},
        {"sixteen and seventeen bytes", "", "ABCDEFGHIJKLMNOPQ", {}, "-x ",
         "\r\nInserted before byte 0000\r\n" + dump(0, "ABCDEFGHIJKLMNOP") + dump(16, "Q"),
         COMPLETE},
        {"dump lines follow their first offset", "01234", "01234abcdefghijklmnopqrst", {}, "-x ",
         "\r\nInserted after byte 0004\r\n" + dump(5, "abcdefghijklmnop") + dump(21, "qrst"),
         COMPLETE},
        {"control and high bytes with x", "", controls, {}, "-x ",
         "\r\nInserted before byte 0000\r\n" +
             dump(0, controls, "Hello" + dot + dot + " \xFF" "A\x1B" + dot),
         COMPLETE},
        {"control and high bytes without x", "", controls, {"-x-"}, "",
         "\r\nInserted before byte 0000\r\n" +
             dump(0, controls, "Hello" + dot + dot + dot + dot + "A" + dot + dot),
         COMPLETE},
    };
}

class Listing : public ::testing::TestWithParam<ListingCase> {};

// Compares the complete output instead of searching it, so a stray blank, a lone line end or an
// extra line fails the case. The console must stay empty when the listing is redirected.
TEST_P(Listing, IsExact) {
    const ListingCase& c = GetParam();
    TempDir dir;
    put_file(dir.file("old.bin"), c.old_bytes);
    put_file(dir.file("new.bin"), c.new_bytes);
    std::vector<std::string> args{"old.bin", "new.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = run_talvo(args, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    std::string expected = heading(c.options_line) + "\r\nCompare files:\r\n" +
                           listing_line("old.bin", 12, static_cast<long>(c.old_bytes.size())) +
                           listing_line("new.bin", 12, static_cast<long>(c.new_bytes.size())) +
                           c.reports + c.closing;
    EXPECT_EQ(mask_date(r.out), expected);
    EXPECT_EQ(r.console, "");
}

INSTANTIATE_TEST_SUITE_P(Redirected, Listing, ::testing::ValuesIn(listing_cases()),
                         [](const auto& info) { return test_name(info.index, info.param.label); });

// one/a.bin has no partner in two. Its pair ends with an error and a rule of 80 underscores, then
// one/b.bin is compared as usual and the exit code stays 0.
TEST(ListingRun, MissingCounterpartAbandonsOnlyThatPair) {
    TempDir dir;
    mkdir(dir.file("one").c_str(), 0755);
    mkdir(dir.file("two").c_str(), 0755);
    put_file(dir.file("one/a.bin"), "alpha");
    put_file(dir.file("one/b.bin"), "beta");
    put_file(dir.file("two/b.bin"), "beta");
    RunResult r = run_talvo({"one", "two"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0) << r.console;
    // heading() doesn't fit here, because with directories a "Compare files: one two" line comes
    // before the options. The abandoned pair shows its name without padding, size or date; the
    // names of the other pair are padded to 16 columns.
    std::string expected = "TALVO version 1.2 - <date>\n\r\nCompare files: one two\r\nOptions are: -x \r\n" +
               std::string("\r\nCompare files:\r\n   one/a.bin\r\nTALVO error: file two/a.bin wasn't found\r\n") +
               std::string(80, '_') + "\r\n" + "\r\nCompare files:\r\n" +
               listing_line("one/b.bin", 16, 4) + listing_line("two/b.bin", 16, 4) + IDENTICAL;
    EXPECT_EQ(mask_date(r.out), expected);
}

// One byte over the limit. The run stops after the first file's listing line and the error: no
// line for small.bin and no closing, yet the exit code is 0.
TEST(ListingRun, FileOverTheLimitIsRefused) {
    TempDir dir;
    put_file(dir.file("big.bin"), std::string(32701, 'x'));
    put_file(dir.file("small.bin"), "x");
    RunResult r = run_talvo({"big.bin", "small.bin"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(mask_date(r.out), heading("-x ") + "\r\nCompare files:\r\n" +
                                    listing_line("big.bin", 12, 32701) +
                                    "TALVO error: more than 32700 bytes in file big.bin\r\n");
}

// The limit is inclusive: 32700 bytes are still compared, where 32701 are refused in the test
// above.
TEST(ListingRun, FileOfExactlyTheLimitIsCompared) {
    TempDir dir;
    put_file(dir.file("a.bin"), std::string(32700, 'x'));
    put_file(dir.file("b.bin"), std::string(32700, 'x'));
    RunResult r = run_talvo({"a.bin", "b.bin"}, in_dir(dir.path));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find(IDENTICAL), std::string::npos) << r.out;
}

}  // namespace
