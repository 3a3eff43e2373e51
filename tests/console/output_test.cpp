// emit_text and emit_separator: the counters in file mode and on the
// screen, write failures, the break check and the line-end attribute rule.
#include "console/output.h"
#include "tests/console/console_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using OutputTest = ConsoleTest;

struct FileCase {
    int16_t column_before;
    const char* text;
    int16_t column_after;
};

TEST_F(OutputTest, FileModeWritesTextUnchangedAndFollowsColumn) {
    const FileCase cases[] = {
        {0, "", 0},          {0, "abc", 3},         {0, "\r\n", 0},     {0, "a\r", 2},
        {5, "abc", 8},       {7, "x\ny", 1},        {3, "\n", 0},       {0, "\x01\xff\t", 3},
        {12, "", 12},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\" from column " + std::to_string(c.column_before));
        use_listing_file();
        line_count = 7;
        column = c.column_before;
        emit_text(c.text);
        EXPECT_EQ(read_stream(listing), c.text);
        EXPECT_EQ(column, c.column_after);
        EXPECT_EQ(line_count, 7);
        std::fclose(listing);
        listing = nullptr;
    }
    // The console is never touched in file mode: no text, no key poll.
    EXPECT_TRUE(fake_terminal().events.empty());
}

TEST_F(OutputTest, FileModeCallsAccumulateAndNeverPage) {
    use_listing_file();
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        emit_text("line ");
        emit_text("text\r\n");
        expected += "line text\r\n";
    }
    emit_text("tail");
    expected += "tail";
    EXPECT_EQ(read_stream(listing), expected);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(line_count, 0);
    EXPECT_TRUE(fake_terminal().events.empty());
}

TEST_F(OutputTest, FileModeColumnStopsAtItsTopValueOnEndlessLines) {
    use_listing_file();
    std::string long_line(40000, 'x');
    emit_text(long_line.c_str());
    EXPECT_EQ(column, 32767);
    // A rule after such a line stays a bare line end.
    emit_separator('_');
    EXPECT_EQ(read_stream(listing), long_line + "\r\n");
    EXPECT_EQ(column, 0);
}

TEST_F(OutputTest, SeparatorInFileModeFillsToColumn80AndEndsTheLine) {
    struct Case {
        int16_t column_before;
        size_t fill_count;
    };
    const Case cases[] = {{0, 80}, {75, 5}, {79, 1}, {80, 0}, {200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column_before));
        use_listing_file();
        column = c.column_before;
        emit_separator('_');
        EXPECT_EQ(read_stream(listing), std::string(c.fill_count, '_') + "\r\n");
        EXPECT_EQ(column, 0);
        EXPECT_EQ(line_count, 0);
        std::fclose(listing);
        listing = nullptr;
    }
}

TEST_F(OutputTest, SeparatorOnScreenFillsTheLineAndLetsTheConsoleWrap) {
    line_count = 3;
    emit_separator('_');
    EXPECT_EQ(fake_terminal().text, std::string(80, '_'));
    EXPECT_EQ(line_count, 4);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(fake_terminal().row, 2);
    EXPECT_EQ(fake_terminal().column, 1);

    fake_terminal().text.clear();
    column = 70;
    emit_separator('=');
    EXPECT_EQ(fake_terminal().text, std::string(10, '='));
    EXPECT_EQ(line_count, 5);
    EXPECT_EQ(column, 0);
}

TEST_F(OutputTest, FailedWriteEndsTheRunAsDiskFull) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    std::setvbuf(full, nullptr, _IONBF, 0);
    output_stream = full;
    to_screen = 0;
    fake_terminal().echo_to_stderr = true;
    EXPECT_EXIT(emit_text("abc"), ::testing::ExitedWithCode(1),
                exactly("\r\nTALVO error: output failed, disk probably full\r\n"));
    std::fclose(full);
}

TEST_F(OutputTest, EarlierBufferedWriteFailureIsCaughtAtTheNextText) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
    output_stream = full;
    to_screen = 0;
    emit_text("abc");  // lands in the stream buffer
    std::fflush(full);  // the disk refuses it; the stream keeps the error
    fake_terminal().echo_to_stderr = true;
    EXPECT_EXIT(emit_text("d"), ::testing::ExitedWithCode(1),
                exactly("\r\nTALVO error: output failed, disk probably full\r\n"));
    std::fclose(full);
}

TEST_F(OutputTest, ScreenLineEndsComeFromLineFeedAlone) {
    emit_text("\r\n");
    EXPECT_EQ(fake_terminal().text, "\r\n");
    EXPECT_EQ(line_count, 1);
    EXPECT_EQ(column, 0);

    // A lone CR writes nothing, polls nothing and counts nothing.
    fake_terminal().events.clear();
    fake_terminal().text.clear();
    emit_text("\r");
    emit_text("");
    EXPECT_TRUE(fake_terminal().events.empty());
    EXPECT_EQ(line_count, 1);
    EXPECT_EQ(column, 0);

    // A bare LF is written as CR LF.
    emit_text("ab\ncd");
    EXPECT_EQ(fake_terminal().text, "ab\r\ncd");
    EXPECT_EQ(line_count, 2);
    EXPECT_EQ(column, 2);
}

TEST_F(OutputTest, ScreenWrapsAfter80Characters) {
    emit_text(std::string(79, 'a').c_str());
    EXPECT_EQ(column, 79);
    EXPECT_EQ(line_count, 0);
    emit_text("b");
    EXPECT_EQ(column, 0);
    EXPECT_EQ(line_count, 1);
    EXPECT_EQ(fake_terminal().row, 2);
    emit_text(std::string(85, 'c').c_str());
    EXPECT_EQ(column, 5);
    EXPECT_EQ(line_count, 2);
}

TEST_F(OutputTest, KeyboardIsPolledAtLineStartsOnly) {
    emit_text("abc\ndef\n\n");
    EXPECT_EQ(fake_terminal().key_polls, 3);
    EXPECT_EQ(count_events("read_key"), 0);
}

// Writes single LFs until a break check happens, so that the next line
// start is the first of a new round of 26.
void start_break_round() {
    line_count = -30000;  // keep the pager out of the way
    int before = fake_terminal().break_checks;
    for (int i = 0; i < 30 && fake_terminal().break_checks == before; ++i) emit_text("\n");
    ASSERT_EQ(fake_terminal().break_checks, before + 1);
}

TEST_F(OutputTest, BreakCheckAtEvery26thLineStartAcrossCalls) {
    start_break_round();
    int checks = fake_terminal().break_checks;

    // 12 line starts with characters in mid-line and CRs around them...
    for (int i = 0; i < 12; ++i) emit_text("ab\r\n");
    // ...a CR at a line start, which is skipped and does not count...
    emit_text("\r");
    emit_text("\r\r");
    // ...and 13 empty lines: 25 line starts so far.
    for (int i = 0; i < 13; ++i) emit_text("\n");
    EXPECT_EQ(fake_terminal().break_checks, checks);

    emit_text("x");  // the 26th
    EXPECT_EQ(fake_terminal().break_checks, checks + 1);

    // The next round counts from there ("yz" go on the line of "x"): 25
    // more line starts, no check.
    emit_text("yz\n");
    for (int i = 0; i < 25; ++i) emit_text("\n");
    EXPECT_EQ(fake_terminal().break_checks, checks + 1);
    emit_text("\n");
    EXPECT_EQ(fake_terminal().break_checks, checks + 2);
}

TEST_F(OutputTest, BreakCheckComesBeforeTheKeyPollAtALineStart) {
    start_break_round();
    for (int i = 0; i < 25; ++i) emit_text("\n");
    fake_terminal().events.clear();
    emit_text("a");
    ASSERT_GE(fake_terminal().events.size(), 2u);
    EXPECT_EQ(fake_terminal().events[0], "break_check");
    EXPECT_EQ(fake_terminal().events[1], "key_ready");
}

TEST_F(OutputTest, LineEndClearsTheNextLineOnlyInThePromptAttribute) {
    struct Case {
        int normal;
        int prompt;
        int console_attr;
        bool clears;
        const char* events;
    };
    const Case cases[] = {
        // The usual case: the pager leaves the normal attribute behind.
        {0x07, 0x70, 0x07, false, "[text:a\r\n][key_ready][text:b]"},
        // Normal and prompt attribute equal: the line below is cleared.
        {0x70, 0x70, 0x70, true, "[text:a\r\n][attr:70][clear_eol][attr:70][key_ready][text:b]"},
        // The prompt attribute current for whatever reason.
        {0x1E, 0x61, 0x61, true, "[text:a\r\n][attr:1E][clear_eol][attr:61][key_ready][text:b]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        fake_terminal_reset(25, c.console_attr);
        normal_attr = static_cast<int16_t>(c.normal);
        prompt_attr = static_cast<int16_t>(c.prompt);
        line_count = 0;
        column = 0;
        emit_text("a\nb");
        EXPECT_EQ(joined(seen_events()), std::string("[key_ready]") + c.events);
    }
}

TEST_F(OutputTest, WrapAtColumn80CountsAsALineEndForTheAttributeRule) {
    fake_terminal_reset(25, 0x70);
    normal_attr = 0x70;
    prompt_attr = 0x70;
    column = 78;
    emit_text("yz");
    // Only the character written at column 79 ends the line.
    EXPECT_EQ(joined(seen_events()), "[text:yz][attr:70][clear_eol][attr:70]");
    EXPECT_EQ(column, 0);
    EXPECT_EQ(line_count, 1);
}

}  // namespace
