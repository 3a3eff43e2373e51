// The status line, the cursor and the alarm.
#include "console/status.h"
#include "tests/console/console_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StatusTest : ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        show_status("");  // whatever an earlier test left on the line
        fake_terminal().events.clear();
        fake_terminal().text.clear();
    }
};

TEST_F(StatusTest, ShowsTextAtTheLineStartWithTheCursorVisible) {
    line_count = 9;
    column = 33;
    show_status("Reading file a.bin");
    EXPECT_EQ(joined(fake_terminal().events),
              "[shape:2000][text:\r][clear_eol][text:Reading file a.bin\r][shape:0607]");
    // The status line is no listing text.
    EXPECT_EQ(line_count, 9);
    EXPECT_EQ(column, 33);
}

TEST_F(StatusTest, RepeatedTextsTouchNothing) {
    show_status("Comparing files a and b");
    fake_terminal().events.clear();
    show_status("Comparing files a and b");
    EXPECT_TRUE(fake_terminal().events.empty());

    show_status("");
    EXPECT_EQ(joined(fake_terminal().events), "[shape:2000][text:\r][clear_eol][text:\r]");
    fake_terminal().events.clear();
    show_status("");
    EXPECT_TRUE(fake_terminal().events.empty());
}

TEST_F(StatusTest, LongTextIsCutTo79Characters) {
    std::string long_text;
    for (int i = 0; i < 100; ++i) long_text += static_cast<char>('A' + i % 26);
    show_status(long_text.c_str());
    EXPECT_EQ(fake_terminal().text, "\r" + long_text.substr(0, 79) + "\r");
    fake_terminal().events.clear();
    // What the line shows is the cut text.
    show_status(long_text.substr(0, 79).c_str());
    EXPECT_TRUE(fake_terminal().events.empty());
}

TEST_F(StatusTest, LongTextIsCutToOneColumnLessThanTheConsole) {
    const std::string long_text = "Comparing files dir_one/alpha_file.bin and dir_two/alpha_file.bin";
    for (int columns : {60, 20, 2}) {
        SCOPED_TRACE(columns);
        fake_terminal().columns = columns;
        show_status("");
        fake_terminal().text.clear();
        show_status(long_text.c_str());
        EXPECT_EQ(fake_terminal().text, "\r" + long_text.substr(0, static_cast<size_t>(columns - 1)) + "\r");
    }
}

TEST_F(StatusTest, UTF8TextIsCutBetweenCharactersByTheColumnsTheyTake) {
    // On a UTF-8 terminal "é" takes one column in two bytes, "中" two in
    // three: the cut falls after the last whole character that fits.
    text_set_utf8_for_test(true);
    struct Case {
        int columns;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {6, "Reading caf\xC3\xA9", "Readi"},
        {14, "Reading caf\xC3\xA9.bin", "Reading caf\xC3\xA9."},
        {13, "Reading caf\xC3\xA9.bin", "Reading caf\xC3\xA9"},
        {12, "Reading \xE4\xB8\xAD\xE4\xB8\xAD", "Reading \xE4\xB8\xAD"},
        {13, "Reading \xE4\xB8\xAD\xE4\xB8\xAD", "Reading \xE4\xB8\xAD\xE4\xB8\xAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        fake_terminal().columns = c.columns;
        show_status("");
        fake_terminal().text.clear();
        show_status(c.text);
        EXPECT_EQ(fake_terminal().text, std::string("\r") + c.shown + "\r");
    }
    text_set_utf8_for_test(false);
}

TEST_F(StatusTest, BackgroundRunShowsNothingAndTheNextTextInFront) {
    show_status("Reading file a.bin");
    fake_terminal().foreground = false;
    fake_terminal().events.clear();
    show_status("");
    show_status("Comparing files a.bin and b.bin");
    EXPECT_TRUE(fake_terminal().events.empty());
    // In front again, the same text is drawn: the line never showed it.
    fake_terminal().foreground = true;
    show_status("Comparing files a.bin and b.bin");
    EXPECT_EQ(joined(fake_terminal().events),
              "[shape:2000][text:\r][clear_eol][text:Comparing files a.bin and b.bin\r][shape:0607]");
}

TEST_F(StatusTest, AfterAContinueTheLineIsDrawnWhateverItHeld) {
    show_status("Reading file a.bin");
    fake_terminal().continues += 1;
    fake_terminal().events.clear();
    show_status("Reading file a.bin");
    EXPECT_EQ(joined(fake_terminal().events), "[shape:2000][text:\r][clear_eol][text:Reading file a.bin\r][shape:0607]");
    fake_terminal().events.clear();
    show_status("Reading file a.bin");
    EXPECT_TRUE(fake_terminal().events.empty());
}

TEST_F(StatusTest, NothingIsWrittenWithoutATerminalButTheTextIsKept) {
    fake_terminal().is_terminal = false;
    show_status("Reading file a.bin");
    EXPECT_TRUE(fake_terminal().events.empty());

    // Back on a terminal, the line counts as showing that text.
    fake_terminal().is_terminal = true;
    show_status("Reading file a.bin");
    EXPECT_TRUE(fake_terminal().events.empty());
    show_status("");
    EXPECT_EQ(joined(fake_terminal().events), "[shape:2000][text:\r][clear_eol][text:\r]");
}

TEST_F(StatusTest, CursorShapeIsReadOnceAndRestored) {
    // The shape was first read with the fixture's 0607h, whichever test ran
    // first; a later change of the terminal's shape is not read again.
    set_cursor_hidden(true);
    fake_terminal().cursor_shape = 0x0D0E;
    set_cursor_hidden(false);
    set_cursor_hidden(true);
    set_cursor_hidden(false);
    EXPECT_EQ(joined(fake_terminal().events), "[shape:2000][shape:0607][shape:2000][shape:0607]");
    EXPECT_LE(fake_terminal().shape_reads, 1);
}

TEST_F(StatusTest, AlarmSoundsForTheGivenTime) {
    alarm_beep(440, 50);
    EXPECT_EQ(joined(fake_terminal().events), "[speaker_off][delay:1][speaker_on:440][delay:50][speaker_off]");
}

}  // namespace
