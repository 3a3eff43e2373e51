// Names on the screen: the lines written straight to standard output show
// a name as the listing does, and the listing counts the columns the
// terminal shows, not the bytes of the name.
#include "console/output.h"
#include "console/text.h"
#include "tests/console/console_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The tests switch the UTF-8 mode by hand and send the same names through write_direct_line,
// emit_text and shown_name, then compare the bytes written and the columns counted. With to_screen
// set, control bytes are replaced and widths are terminal columns; in file mode the bytes pass
// unchanged and a width is a byte count. The mode outlives a test, so TearDown turns it off again.
struct NamesTest : ConsoleTest {
    void TearDown() override {
        text_set_utf8_for_test(false);
        ConsoleTest::TearDown();
    }
};

// Mixes ESC, DEL, a lone 9Bh, C2h pairs that encode control characters in UTF-8, and line ends.
// The literal is split after \x9b and \x9d because a hex escape would otherwise swallow the digit
// that follows.
const std::string HOSTILE = "n\x1b[31m\x7f\x9b" "2J\xc2\x9b\xc2\x9d" "0;x\xc2\x9c\a\b\r\n.bin";

TEST_F(NamesTest, DirectLinesShowANameAsTheListingDoes) {
    struct LocaleCase {
        bool utf8;
        std::string shown;
    };
    // In UTF-8 mode the pair C2h 9Bh is shown as two glyphs, not decoded into the control
    // character it encodes; without UTF-8, C2h stays and 9Bh becomes '?'.
    const LocaleCase cases[] = {
        {false, "n?[31m??2J\xc2?\xc2?0;x\xc2?????.bin"},
        {true, "n←[31m⌂¢2J┬¢┬¥0;x┬£????.bin"},
    };
    for (const LocaleCase& c : cases) {
        text_set_utf8_for_test(c.utf8);
        fake_terminal_reset();
        // use_listing_file overwrites the pointer, so the previous round's file is closed first;
        // TearDown closes the last one.
        if (listing) std::fclose(listing);
        use_listing_file();
        // Direct lines still go to output_stream, here the file, while emit_text now writes to the
        // terminal, so the two can be checked apart.
        to_screen = 1;
        line_count = 0;
        column = 0;

        // A default-option warning or an update report, then the listing.
        write_direct_line(("Options in " + HOSTILE + " updated").c_str());
        EXPECT_EQ(read_stream(listing), "Options in " + c.shown + " updated\r\n") << c.utf8;
        EXPECT_EQ(line_count, 1);
        emit_text(shown_name(HOSTILE.c_str()).c_str());
        EXPECT_EQ(fake_terminal().text, c.shown) << c.utf8;
    }
}

TEST_F(NamesTest, RedirectedDirectLinesAndNamesKeepEveryByte) {
    text_set_utf8_for_test(true);
    use_listing_file();
    write_direct_line(HOSTILE.c_str());
    EXPECT_EQ(shown_name(HOSTILE.c_str()), HOSTILE);
    EXPECT_EQ(shown_width(HOSTILE), HOSTILE.size());
    emit_text(HOSTILE.c_str());
    EXPECT_EQ(read_stream(listing), HOSTILE + "\r\n" + HOSTILE);
    EXPECT_EQ(fake_terminal().text, "");
}

TEST_F(NamesTest, ScreenColumnsFollowWhatTheTerminalShows) {
    struct ColumnCase {
        bool utf8;
        const char* text;
        int16_t columns;
    };
    // "中文.bin" takes 2 + 2 + 4 = 8 columns in UTF-8 but 3 + 3 + 4 = 10 when each byte counts; the
    // combining accent after "e" adds none.
    const ColumnCase cases[] = {
        {true, "café", 4},
        {true, "中文.bin", 8},
        {true, "e\xcc\x81", 1},
        {true, "\xc3\xa9\xff\xc2\x9b", 4},  // é, then three bytes as glyphs
        {false, "café", 5},
        {false, "中文.bin", 10},
    };
    for (const ColumnCase& c : cases) {
        text_set_utf8_for_test(c.utf8);
        column = 0;
        emit_text(c.text);
        EXPECT_EQ(column, c.columns) << c.text << (c.utf8 ? " (UTF-8)" : " (C)");
        EXPECT_EQ(shown_width(shown_name(c.text)), static_cast<size_t>(c.columns)) << c.text;
    }
}

TEST_F(NamesTest, WideCharacterWithOneColumnLeftStartsTheNextLine) {
    text_set_utf8_for_test(true);
    // Column 79 leaves one column and "中" needs two, so a CR LF goes out first and column ends at
    // 2. Then 2 + 76 + 2 = 80 fills the line exactly.
    emit_text(std::string(79, 'x').c_str());
    EXPECT_EQ(line_count, 0);
    emit_text("中");
    EXPECT_EQ(line_count, 1);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(fake_terminal().text, std::string(79, 'x') + "\r\n中");
    // Exactly at the line's end the character fits.
    emit_text((std::string(76, 'x') + "文").c_str());
    EXPECT_EQ(line_count, 2);
    EXPECT_EQ(column, 0);
}

TEST_F(NamesTest, FileContentsAreGlyphsByteByByte) {
    text_set_utf8_for_test(true);
    emit_glyph(0xC3);
    emit_glyph(0xA9);
    EXPECT_EQ(column, 2);
    // The same two bytes as text form one "é", so column grows by 1 where the glyphs took 2.
    emit_text("\xc3\xa9");
    EXPECT_EQ(column, 3);
}

}  // namespace
