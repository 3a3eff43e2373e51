// Dump lines: layout, line breaks, the character column on both targets
// with and without option x, and the bytes taken from the loaded images.
#include <string>
#include <vector>

#include "tests/report/report_fixture.h"

namespace {

using DumpTest = ReportFixture;

std::string bytes_from(unsigned first, unsigned count) {
    std::string bytes;
    for (unsigned i = 0; i < count; ++i) bytes += static_cast<char>(first + i);
    return bytes;
}

TEST_F(DumpTest, FullLineIsSixtySevenCharacters) {
    open_pair(bytes_from('A', 16), "");
    dump_bytes(0, 1, 16);
    std::string expected =
        "   0000:  41424344 45464748 494A4B4C 4D4E4F50    \"ABCDEFGHIJKLMNOP\"\r\n";
    EXPECT_EQ(output(), expected);
    EXPECT_EQ(expected.size(), 67u + 2u);
}

TEST_F(DumpTest, SeventeenthByteStartsALineOfItsOwn) {
    open_pair(bytes_from('A', 17), "");
    dump_bytes(0, 1, 17);
    EXPECT_EQ(output(), "   0000:  41424344 45464748 494A4B4C 4D4E4F50    \"ABCDEFGHIJKLMNOP\"\r\n"
                        "   0010:  51" + std::string(33, ' ') + "    \"Q\"\r\n");
}

TEST_F(DumpTest, LinesAreHeadedByTheirOwnFirstOffset) {
    open_pair(bytes_from('a', 26), "");
    dump_bytes(0, 6, 25);
    EXPECT_EQ(output(),
              dump_line("0005", " 66676869 6A6B6C6D 6E6F7071 72737475", "fghijklmnopqrstu") +
                  dump_line("0015", " 76777879", "vwxy"));
}

TEST_F(DumpTest, EmptyRangePrintsNothing) {
    open_pair("abc", "");
    dump_bytes(0, 3, 2);
    EXPECT_EQ(output(), "");
}

// Each dump starts a fresh line, with the bytes of its own range.
TEST_F(DumpTest, SecondDumpOfTheSameFile) {
    open_pair("abcdefgh", "");
    dump_bytes(0, 2, 3);
    dump_bytes(0, 6, 7);
    EXPECT_EQ(output(), dump_line("0001", " 6263", "bc") + dump_line("0005", " 6667", "fg"));
}

TEST_F(DumpTest, EachFileFromItsOwnImage) {
    open_pair("abcd", "wxyz");
    dump_bytes(1, 3, 4);
    dump_bytes(0, 1, 2);
    EXPECT_EQ(output(), dump_line("0002", " 797A", "yz") + dump_line("0000", " 6162", "ab"));
}

// Ten bytes at offsets 0010h-0019h: "Hello", CR, LF, NUL, FFh, "A".
const std::string worked_bytes = std::string("Hello\r\n", 7) + std::string(1, '\0') + "\xFF" "A";
const char worked_hex[] = " 48656C6C 6F0D0A00 FF41";

struct DumpWorkedExample : DumpTest {
    void dump_worked_example() {
        open_pair(std::string(16, '.') + worked_bytes, "");
        dump_bytes(0, 17, 26);
    }
};

TEST_F(DumpWorkedExample, RedirectedWithOptionX) {
    set_options(0, 0, 1, 0);
    dump_worked_example();
    EXPECT_EQ(output(), dump_line("0010", worked_hex, "Hello\xFA\xFA \xFF" "A"));
}

TEST_F(DumpWorkedExample, RedirectedWithoutOptionX) {
    dump_worked_example();
    EXPECT_EQ(output(), dump_line("0010", worked_hex, "Hello\xFA\xFA\xFA\xFA" "A"));
}

TEST_F(DumpWorkedExample, ScreenWithoutOptionX) {
    to_screen = 1;
    dump_worked_example();
    EXPECT_EQ(fake_terminal().text, dump_line("0010", worked_hex, "Hello\xFA\xFA\xFA\xFA" "A"));
    for (const std::string& event : fake_terminal().events) {
        EXPECT_NE(event.rfind("cell:", 0), 0u) << event;
    }
    EXPECT_EQ(output(), "");
}

// With option x the control bytes become raw cells in the start-up
// attribute: a space moves the cursor on and the cell behind it is replaced
// by the glyph. The character column starts at 1-based column 51.
TEST_F(DumpWorkedExample, ScreenWithOptionXPlacesControlBytesAsCells) {
    to_screen = 1;
    normal_attr = 0x1E;
    set_options(0, 0, 1, 0);
    dump_worked_example();
    EXPECT_EQ(fake_terminal().text, dump_line("0010", worked_hex, "Hello   \xFF" "A"));
    std::vector<std::string> cells;
    for (const std::string& event : fake_terminal().events) {
        if (event.rfind("cell:", 0) == 0) cells.push_back(event);
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"cell:56,1,0D,1E", "cell:57,1,0A,1E", "cell:58,1,00,1E"}));
    EXPECT_EQ(output(), "");
}

TEST_F(DumpTest, RedirectedOptionXCharacterTable) {
    set_options(0, 0, 1, 0);
    // NUL, TAB, LF, CR, ESC, BEL, DEL, 80h, FFh.
    open_pair(std::string("\0\t\n\r\x1B\x07\x7F\x80\xFF", 9), "");
    dump_bytes(0, 1, 9);
    EXPECT_EQ(output(), dump_line("0000", " 00090A0D 1B077F80 FF", " \xFA\xFA\xFA\x1B\x07\x7F\x80\xFF"));
}

TEST_F(DumpTest, WithoutOptionXEveryByteOutsidePrintableIsADot) {
    open_pair(std::string("\x1F \x7E\x7F\x80", 5), "");
    dump_bytes(0, 1, 5);
    EXPECT_EQ(output(), dump_line("0000", " 1F207E7F 80", "\xFA ~\xFA\xFA"));
}

// A bell byte is shown by its glyph and never rings: it reaches the console
// only as a cell.
TEST_F(DumpTest, ScreenBellByteShowsItsGlyphWithoutRinging) {
    to_screen = 1;
    set_options(0, 0, 1, 0);
    open_pair("\x07", "");
    dump_bytes(0, 1, 1);
    EXPECT_EQ(fake_terminal().text.find('\a'), std::string::npos);
    EXPECT_EQ(fake_terminal().text, dump_line("0000", " 07", " "));
    bool placed = false;
    for (const std::string& event : fake_terminal().events) {
        if (event == "cell:51,1,07,07") placed = true;
    }
    EXPECT_TRUE(placed);
}

// The raw cells bypass emit_text but count as columns: sixteen of them in a
// line that starts at column 20 carry it past the 80th column, where the
// console wraps and the pager counts one more line before the line end.
TEST_F(DumpTest, ScreenRawCellsCountAsColumns) {
    to_screen = 1;
    set_options(0, 0, 1, 0);
    open_pair(bytes_from(0x01, 16), "");
    column = 20;
    line_count = 0;
    dump_bytes(0, 1, 16);
    EXPECT_EQ(line_count, 2);
    EXPECT_EQ(column, 0);
}

TEST_F(DumpTest, ScreenHighBytesWithOptionXAreWrittenAsThemselves) {
    to_screen = 1;
    set_options(0, 0, 1, 0);
    open_pair("\x80\xB0\xFF", "");
    dump_bytes(0, 1, 3);
    EXPECT_EQ(fake_terminal().text, dump_line("0000", " 80B0FF", "\x80\xB0\xFF"));
}

// The bytes come from the image, in any order; a position outside it gives
// FFh.
TEST_F(DumpTest, ReadByteAtTakesTheImage) {
    open_pair("abcdef", "xy");
    EXPECT_EQ(read_byte_at(0, 5), 'e');
    EXPECT_EQ(read_byte_at(0, 2), 'b');
    EXPECT_EQ(read_byte_at(1, 2), 'y');
    EXPECT_EQ(read_byte_at(0, 7), 0xFF);
    EXPECT_EQ(read_byte_at(1, 0), 0xFF);
}

TEST_F(DumpTest, FlushWithNothingHeldPrintsNothing) {
    dump_line_add(0, -1);
    EXPECT_EQ(output(), "");
}

// put_raw_char writes a space to move the cursor and replaces the cell it
// stood on; column belongs to the caller.
TEST_F(DumpTest, PutRawCharPlacesTheCellAtTheCursor) {
    fake_terminal().column = 10;
    fake_terminal().row = 4;
    column = 9;
    put_raw_char(0x0D, 0x1E);
    EXPECT_EQ(fake_terminal().text, " ");
    EXPECT_EQ(fake_terminal().column, 11);
    ASSERT_FALSE(fake_terminal().events.empty());
    EXPECT_EQ(fake_terminal().events.back(), "cell:10,4,0D,1E");
    EXPECT_EQ(column, 9);
}

}  // namespace
