// The console's output: glyphs, colours, cursor tracking, cells, and the
// three ways it reaches the user (terminal, terminal without escape
// sequences, standard error).
#include "platform/host_internal.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The console, pointed at a temporary file whose bytes the test reads.
class ConsoleTest : public ::testing::Test {
protected:
    void attach(ConsoleMode mode, bool utf8 = true, int rows = 25) {
        path = dir.file("screen");
        int previous = fd;
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        console_attach_for_test(fd, mode, utf8, rows);
        if (previous >= 0) close(previous);
        seen = 0;
    }
    // Everything written since the last call.
    std::string written() {
        console_flush();
        std::string all = read_file(path);
        std::string fresh = all.substr(seen);
        seen = all.size();
        return fresh;
    }
    void TearDown() override {
        console_attach_for_test(2, CONSOLE_STDERR, false, 25);
        if (fd >= 0) close(fd);
    }
    TempDir dir;
    std::string path;
    int fd = -1;
    size_t seen = 0;
};

const std::string esc = "\x1b";

TEST(Cp437Glyphs, BoxDrawingDotAndControlGlyphs) {
    struct GlyphCase {
        unsigned char byte;
        const char* glyph;
    };
    const GlyphCase cases[] = {
        {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"}, {0xBA, "║"}, {0xC8, "╚"}, {0xBC, "╝"},
        {0xFA, "·"}, {0xF9, "∙"}, {0x01, "☺"}, {0x07, "•"}, {0x0A, "◙"}, {0x0D, "♪"},
        {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x00, " "}, {0x41, "A"}, {0x80, "Ç"},
        {0xE1, "ß"}, {0xFF, "\xC2\xA0"},
    };
    for (const GlyphCase& c : cases) EXPECT_STREQ(cp437_glyph_utf8(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437Glyphs, EveryByteHasItsOwnSingleCharacter) {
    std::set<std::string> glyphs;
    for (int byte = 1; byte < 256; ++byte) {
        std::string glyph = cp437_glyph_utf8(static_cast<unsigned char>(byte));
        glyphs.insert(glyph);
        // Exactly one UTF-8 encoded character.
        ASSERT_FALSE(glyph.empty()) << byte;
        unsigned char lead = static_cast<unsigned char>(glyph[0]);
        size_t expected = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        EXPECT_EQ(glyph.size(), expected) << byte;
        for (size_t i = 1; i < glyph.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(glyph[i]) & 0xC0, 0x80);
        if (byte >= 0x20 && byte < 0x7F) {
            EXPECT_EQ(glyph, std::string(1, static_cast<char>(byte)));
        }
    }
    EXPECT_EQ(glyphs.size(), 255u);
}

TEST(SgrSequences, PcColoursInAnsiOrder) {
    struct SgrCase {
        int attr;
        const char* sequence;
    };
    const SgrCase cases[] = {
        {0x07, "\x1b[0m"},        // the terminal's own colours
        {0x87, "\x1b[0m"},        // blink is never used
        {0x70, "\x1b[0;30;47m"},  // black on light grey
        {0x1E, "\x1b[0;93;44m"},  // yellow on blue
        {0x4F, "\x1b[0;97;41m"},  // white on red
        {0x0B, "\x1b[0;96;40m"},  // light cyan on black
        {0x61, "\x1b[0;34;43m"},  // blue on brown
        {0x25, "\x1b[0;35;42m"},  // magenta on green
    };
    for (const SgrCase& c : cases) {
        char out[24];
        size_t length = format_sgr(c.attr, out);
        EXPECT_EQ(std::string(out, length), c.sequence) << std::hex << c.attr;
    }
}

TEST_F(ConsoleTest, ColoursAreSentOnlyWhenTheyChange) {
    attach(CONSOLE_TERMINAL);
    console_put_text("ab");
    console_set_attr(0x70);
    console_set_attr(0x1E);
    console_set_attr(0x70);
    console_put_char('c');
    console_set_attr(0x70);
    console_put_char('d');
    console_set_attr(0x07);
    console_put_char('e');
    console_set_attr(0x4F);  // nothing written in it: nothing sent
    console_set_attr(0x07);
    console_put_char('f');
    EXPECT_EQ(written(), "ab" + esc + "[0;30;47mcd" + esc + "[0mef");
    EXPECT_EQ(console_get_info().attr, 0x07);
}

TEST_F(ConsoleTest, OutputWaitsInTheBufferUntilFlushed) {
    attach(CONSOLE_TERMINAL);
    console_put_text("waiting");
    EXPECT_EQ(read_file(path), "");
    std::string many;
    for (int i = 0; i < 3000; ++i) many += static_cast<char>('a' + i % 26);
    console_put_text(many.c_str());  // more than the buffer holds, in order
    std::string all = written();
    std::string expected = "waiting";
    int column = 8;
    for (char c : many) {
        expected += c;
        if (++column > 80) {
            expected += "\r\n";
            column = 1;
        }
    }
    EXPECT_EQ(all, expected);
}

TEST_F(ConsoleTest, CursorIsTrackedWithWrapAfterTheEightiethColumn) {
    attach(CONSOLE_TERMINAL, true, 25);
    console_clear_screen();
    EXPECT_EQ(written(), esc + "[H" + esc + "[2J");
    int column = 0;
    int row = 0;
    console_put_text(std::string(79, 'x').c_str());
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 80);
    EXPECT_EQ(row, 1);
    console_put_char('y');
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(written(), std::string(79, 'x') + "y\r\n");

    console_put_text("abc");
    console_put_char('\n');  // one row down, same column
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(row, 3);
    console_put_char('\b');
    console_put_char('\r');
    console_put_char('\b');  // at column 1 nothing moves
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(written(), "abc\n\b\r");

    for (int i = 0; i < 40; ++i) console_put_char('\n');  // the last row scrolls
    EXPECT_EQ(console_get_info().row, 25);
    EXPECT_EQ(console_get_info().rows, 25);
}

TEST_F(ConsoleTest, ControlBytesShowAsGlyphsExceptTheFourActions) {
    attach(CONSOLE_TERMINAL, true);
    for (unsigned char c : {0x41, 0x1B, 0x9B, 0x00, 0x0C, 0xC9, 0x7F, 0x07, 0x08, 0x0D, 0x0A}) console_put_char(c);
    EXPECT_EQ(written(), "A←¢ ♀╔⌂\a\b\r\n");
}

TEST_F(ConsoleTest, WithoutUtf8NoControlByteReachesTheTerminal) {
    attach(CONSOLE_TERMINAL, false);
    for (unsigned char c : {0x41, 0x1B, 0x9B, 0x00, 0x0C, 0x85, 0xC9, 0x7F, 0xA0, 0xFF}) console_put_char(c);
    console_write_cell(1, 25, 0x1B, 0x07);
    EXPECT_EQ(written(), "A?????\xC9?\xA0\xFF" + esc + "7\r?" + esc + "8");
}

TEST_F(ConsoleTest, CellsAreWrittenInPlaceAndTheCursorStays) {
    attach(CONSOLE_TERMINAL, true, 25);
    console_clear_screen();
    console_put_text("abc");
    console_put_char('\n');
    written();
    // A cell on the row above, at column 2, in the current colours.
    console_write_cell(2, 1, 0x0D, 0x07);
    EXPECT_EQ(written(), esc + "7\r" + esc + "[1A" + esc + "[1C♪" + esc + "8");
    int column = 0;
    int row = 0;
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(row, 2);

    // A cell in other colours: the previous colours come back after it.
    console_set_attr(0x70);
    console_put_char('d');
    written();
    console_write_cell(1, 2, 0x07, 0x07);  // BEL as a glyph, no bell
    EXPECT_EQ(written(), esc + "7\r" + esc + "[0m•" + esc + "8" + esc + "[0;30;47m");

    // The way a dump places a raw character: a blank at the cursor, then
    // the cell just left behind. The blank, still in the buffer, is simply
    // replaced, so no cursor movement is needed on any terminal.
    console_cursor_pos(&column, &row);
    console_put_char(' ');
    console_write_cell(column, row, 0x0A, 0x70);
    EXPECT_EQ(written(), "◙");
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 6);
}

TEST_F(ConsoleTest, ClearCursorBellAndRestore) {
    attach(CONSOLE_TERMINAL);
    console_clear_eol();
    console_set_attr(0x70);
    console_clear_eol();
    EXPECT_EQ(written(), esc + "[K" + esc + "[0;30;47m" + esc + "[K");
    EXPECT_EQ(bios_get_cursor_shape(0), 0x0607);
    bios_set_cursor_shape(0x2000);
    bios_set_cursor_shape(0x2000);
    EXPECT_EQ(written(), esc + "[?25l");
    speaker_on(300);
    speaker_off();
    EXPECT_EQ(written(), "\a");
    // Giving the terminal back: colours and cursor, once.
    terminal_restore_signal_safe(true);
    EXPECT_EQ(written(), esc + "[0m" + esc + "[?25h");
    terminal_restore_signal_safe(true);
    EXPECT_EQ(written(), "");
    bios_set_cursor_shape(0x0607);
    EXPECT_EQ(written(), "");
    EXPECT_TRUE(console_is_terminal());
    EXPECT_EQ(bios_active_page(), 0);
}

TEST_F(ConsoleTest, DumbTerminalGetsNoEscapeSequences) {
    attach(CONSOLE_DUMB, true, 25);
    console_set_attr(0x70);
    console_put_text("abcd");
    console_clear_eol();  // blanks to column 79, then back to column 5
    EXPECT_EQ(written(), "abcd" + std::string(75, ' ') + std::string(75, '\b'));
    console_put_char('\r');
    console_clear_eol();
    EXPECT_EQ(written(), "\r" + std::string(79, ' ') + "\r");
    console_put_text("xy");
    int column = 0;
    int row = 0;
    console_cursor_pos(&column, &row);
    console_put_char(' ');
    console_write_cell(column, row, 0x01, 0x07);
    console_write_cell(1, 1, 'z', 0x07);  // out of reach: nothing
    bios_set_cursor_shape(0x2000);
    bios_set_cursor_shape(0x0607);
    console_clear_screen();
    terminal_restore_signal_safe(true);
    std::string all = written();
    EXPECT_EQ(all, "xy☺\r\n");
    EXPECT_EQ(all.find('\x1b'), std::string::npos);
    EXPECT_TRUE(console_is_terminal());
}

TEST_F(ConsoleTest, StandardErrorGetsPlainTextOnly) {
    attach(CONSOLE_STDERR, true);
    // Line clearing, a bell, an error message and a hint.
    console_put_char('\r');
    console_clear_eol();
    console_put_text("Reading file a.bin");
    console_put_char('\r');
    console_set_attr(0x70);
    console_put_text("\aTALVO error: no files\r\nhint\b\r\n");
    console_write_cell(1, 1, 'x', 0x07);
    bios_set_cursor_shape(0x2000);
    bios_set_cursor_shape(0x0607);
    console_clear_screen();
    terminal_restore_signal_safe(true);
    // Text with its line ends as written, no bell, no status line clearing,
    // no line breaks of its own at the 80th column.
    EXPECT_EQ(written(), "\rReading file a.bin\rTALVO error: no files\r\nhint\b\r\n");
    console_put_text(std::string(100, 'p').c_str());
    EXPECT_EQ(written(), std::string(100, 'p'));
    EXPECT_FALSE(console_is_terminal());
}

TEST_F(ConsoleTest, PrintFormatsAnyLength) {
    attach(CONSOLE_STDERR, false);
    std::string name(300, 'n');
    console_print("%s=%d", name.c_str(), 42);
    EXPECT_EQ(written(), name + "=42");
}

// What the terminal is sent for the first unit of a text, how many bytes of
// the text that unit takes and how many columns it fills.
struct UnitCase {
    const char* description;
    std::string text;
    std::string utf8_shown;  // on a UTF-8 terminal
    size_t utf8_length;
    int utf8_columns;
    std::string plain_shown;  // in the C locale, always one byte
};

TEST(TextUnits, EachByteOfANameIsShownHarmlesslyAndInItsColumns) {
    const UnitCase cases[] = {
        {"letter", "ab", "a", 1, 1, "a"},
        {"escape", "\x1b[31m", "←", 1, 1, "?"},
        {"delete", "\x7f", "⌂", 1, 1, "?"},
        {"bell, backspace, line feed, return", "\a", "?", 1, 1, "?"},
        {"line feed", "\n", "?", 1, 1, "?"},
        {"raw CSI byte", "\x9b" "2J", "¢", 1, 1, "?"},
        {"UTF-8 CSI", "\xc2\x9b" "2J", "┬", 1, 1, "\xc2"},
        {"UTF-8 OSC", "\xc2\x9d" "0;x", "┬", 1, 1, "\xc2"},
        {"UTF-8 ST", "\xc2\x9c", "┬", 1, 1, "\xc2"},
        {"accented letter", "\xc3\xa9t\xc3\xa9", "é", 2, 1, "\xc3"},
        {"no-break space", "\xc2\xa0", "\xc2\xa0", 2, 1, "\xc2"},
        {"wide character", "中文", "中", 3, 2, "\xe4"},
        {"emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 4, 2, "\xf0"},
        {"combining accents stay with their letter", "e\xcc\x81\xcc\xa7x", "e\xcc\x81\xcc\xa7", 5, 1, "e"},
        {"letter with combining accents", "\xc3\xa9\xcc\x81\xcc\xa7x", "é\xcc\x81\xcc\xa7", 6, 1, "\xc3"},
        {"combining accent alone", "\xcc\x81", "\xcc\x81", 2, 0, "\xcc"},
        {"lone continuation byte", "\xa9", "⌐", 1, 1, "\xa9"},
        {"sequence cut short", "\xc3" "a", "├", 1, 1, "\xc3"},
        {"overlong encoding", "\xc0\xaf", "└", 1, 1, "\xc0"},
        {"surrogate", "\xed\xa0\x80", "φ", 1, 1, "\xed"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "⌠", 1, 1, "\xf4"},
        {"line separator, no printable character", "\xe2\x80\xa8", "Γ", 1, 1, "\xe2"},
        {"byte FFh", "\xff", "\xc2\xa0", 1, 1, "\xff"},
    };
    for (bool utf8 : {true, false}) {
        text_set_utf8_for_test(utf8);
        for (const UnitCase& c : cases) {
            TextUnit unit = terminal_text_unit(c.text.c_str());
            EXPECT_EQ(std::string(unit.bytes, unit.count), utf8 ? c.utf8_shown : c.plain_shown)
                << c.description << (utf8 ? " (UTF-8)" : " (C)");
            EXPECT_EQ(unit.length, utf8 ? c.utf8_length : 1u) << c.description;
            EXPECT_EQ(unit.columns, utf8 ? c.utf8_columns : 1) << c.description;
        }
    }
    text_set_utf8_for_test(false);
}

// Text that was made safe once passes through the console a second time:
// every glyph must come out as it went in, in one column.
TEST(TextUnits, EveryGlyphShowsUnchangedAsText) {
    text_set_utf8_for_test(true);
    for (int byte = 0; byte < 256; ++byte) {
        std::string glyph = terminal_glyph(static_cast<unsigned char>(byte));
        TextUnit unit = terminal_text_unit(glyph.c_str());
        EXPECT_EQ(std::string(unit.bytes, unit.count), glyph) << byte;
        EXPECT_EQ(unit.length, glyph.size()) << byte;
        EXPECT_EQ(unit.columns, 1) << byte;
    }
    text_set_utf8_for_test(false);
    for (int byte = 1; byte < 256; ++byte) {
        std::string glyph = terminal_glyph(static_cast<unsigned char>(byte));
        ASSERT_EQ(glyph.size(), 1u);
        EXPECT_EQ(std::string(terminal_text_unit(glyph.c_str()).bytes, 1), glyph) << byte;
    }
}

TEST_F(ConsoleTest, TextShowsUtf8CharactersInTheColumnsTheyTake) {
    attach(CONSOLE_TERMINAL, true, 25);
    int column = 0;
    int row = 0;
    console_put_text("café 中\x9b");
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 9);
    EXPECT_EQ(written(), "café 中¢");

    // A wide character that finds one column left starts the next row; a
    // combining accent stays with the letter before it.
    console_put_char('\r');
    console_put_text((std::string(79, 'x') + "中e\xcc\x81").c_str());
    console_cursor_pos(&column, &row);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(written(), "\r" + std::string(79, 'x') + "\r\n中e\xcc\x81");
    console_put_text((std::string(76, 'x') + "e\xcc\x81z").c_str());
    EXPECT_EQ(written(), std::string(76, 'x') + "e\xcc\x81\r\nz");

    // The program's own line ends act; characters are no single bytes.
    console_print("%s\r\n", "\xc3\xa9");
    EXPECT_EQ(written(), "é\r\n");
    console_put_char(0xC3);
    EXPECT_EQ(written(), "├");

    attach(CONSOLE_TERMINAL, false, 25);
    console_put_text("caf\xc3\xa9 \x9b\x1b");
    EXPECT_EQ(written(), "caf\xc3\xa9 ??");
}

}  // namespace
