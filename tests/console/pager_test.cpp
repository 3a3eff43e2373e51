// The pager: when it stops, how the prompt is shown and erased, and what
// the keys do, both at a prompt and when found waiting at a line start.
#include "console/output.h"
#include "tests/console/console_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using PagerTest = ConsoleTest;

// Writes the given number of single LFs and fails if a prompt comes.
void write_lines_without_prompt(int lines) {
    int before = count_events("read_key");
    for (int i = 0; i < lines; ++i) emit_text("\n");
    ASSERT_EQ(count_events("read_key"), before) << "the pager stopped early";
}

// Writes single LFs, answering prompts with Enter, and returns how many
// were written before the next prompt came (that LF is written too).
int lines_until_prompt(int limit) {
    fake_terminal_set_default_key(KEY_ENTER);
    for (int written = 0; written < limit; ++written) {
        int before = count_events("read_key");
        emit_text("\n");
        if (count_events("read_key") > before) return written;
    }
    return -1;
}

const std::string prompt_shown_and_erased =
    "[attr:70][text:" + pager_prompt + "][attr:07][read_key][text:\r][clear_eol]";

TEST_F(PagerTest, PromptComesAfterAScreenfulAndIsErased) {
    write_lines_without_prompt(24);
    EXPECT_EQ(line_count, 24);
    fake_terminal().events.clear();
    fake_terminal().answers = {KEY_ENTER};
    emit_text("x");
    EXPECT_EQ(joined(seen_events()), "[key_ready]" + prompt_shown_and_erased + "[text:x]");
    EXPECT_EQ(line_count, 0);
    EXPECT_EQ(column, 1);
}

TEST_F(PagerTest, AnswerKeysSetHowFarTheListingRuns) {
    struct Case {
        uint16_t key;
        const char* name;
        int16_t line_count_after;  // right after the answer, before the LF
        int lines_to_next_prompt;  // counting the LF that brought the prompt
    };
    const Case cases[] = {
        {KEY_ENTER, "Enter", 0, 24},
        {KEY_SPACE, "Space", 23, 1},
        {KEY_S_LOWER, "s", -32701, 32725},
        {0x000D, "Enter without scan code", 0, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_terminal_reset();
        line_count = 24;
        column = 0;
        fake_terminal().answers = {c.key};
        emit_text("\n");
        ASSERT_EQ(count_events("read_key"), 1);
        EXPECT_EQ(line_count, c.line_count_after + 1);
        EXPECT_EQ(1 + lines_until_prompt(40000), c.lines_to_next_prompt);
    }
}

TEST_F(PagerTest, OtherAnswerKeysBeepAndPromptAgain) {
    const uint16_t keys[] = {KEY_S_UPPER, KEY_FUNCTION, KEY_CTRL_Q, 0x1C0A, 0x2C7A};
    for (uint16_t key : keys) {
        SCOPED_TRACE(testing::Message() << std::hex << key);
        fake_terminal_reset();
        line_count = 24;
        column = 0;
        fake_terminal().answers = {key};
        fake_terminal_set_default_key(KEY_ENTER);
        emit_text("x");
        EXPECT_EQ(joined(seen_events()),
                  "[key_ready]" + prompt_shown_and_erased +
                      "[speaker_off][delay:1][speaker_on:300][delay:100][speaker_off]"
                      "[key_ready]" +
                      prompt_shown_and_erased + "[text:x]");
        EXPECT_EQ(line_count, 0);
    }
}

TEST_F(PagerTest, KeyTypedAheadOfAWrongAnswerIsDroppedAsAWaitingKey) {
    line_count = 24;
    fake_terminal().answers = {KEY_S_UPPER, KEY_ENTER};
    // A Space typed while the wrong answer beeps.
    fake_terminal().after_read = [](uint16_t key) {
        if (key == KEY_S_UPPER) fake_terminal().keys.push_back(KEY_SPACE);
    };
    emit_text("x");
    // 'S' beeps; the Space behind it is found waiting and only pauses; the
    // Enter answers the second prompt.
    EXPECT_EQ(prompts_shown(), 2);
    EXPECT_EQ(count_events("read_key"), 3);
    EXPECT_EQ(count_events("speaker_on:300"), 1);
    EXPECT_TRUE(fake_terminal().keys.empty());
    EXPECT_EQ(line_count, 0);
}

TEST_F(PagerTest, KeyWaitingAtALineStartBringsThePromptMidPage) {
    line_count = 3;
    fake_terminal().keys = {0x1E61};  // 'a' typed while the listing runs
    fake_terminal().answers = {KEY_SPACE};
    emit_text("x");
    EXPECT_EQ(joined(seen_events()), "[key_ready][read_key]" + prompt_shown_and_erased + "[text:x]");
    EXPECT_EQ(line_count, 23);
}

TEST_F(PagerTest, KeyTypedInMidLineWaitsForTheNextLineStart) {
    column = 5;
    fake_terminal().keys = {0x1E61};
    emit_text("abc");
    EXPECT_EQ(fake_terminal().key_polls, 0);
    EXPECT_EQ(fake_terminal().keys.size(), 1u);
    fake_terminal().answers = {KEY_ENTER};
    emit_text("\nd");
    EXPECT_EQ(prompts_shown(), 1);
    EXPECT_EQ(fake_terminal().text, "abc\r\n" + pager_prompt + "\rd");
}

TEST_F(PagerTest, CtrlQHoldsOutputForOneKeyWithoutPrompt) {
    const uint16_t second_keys[] = {KEY_ESC, KEY_ENTER, KEY_CTRL_Q, 0x1E61};
    for (uint16_t second : second_keys) {
        SCOPED_TRACE(testing::Message() << std::hex << second);
        fake_terminal_reset();
        line_count = 7;
        column = 0;
        fake_terminal().keys = {KEY_CTRL_Q};
        fake_terminal().answers = {second};
        emit_text("x");
        EXPECT_EQ(joined(seen_events()), "[key_ready][read_key][read_key][text:x]");
        EXPECT_EQ(line_count, 7);
        EXPECT_EQ(column, 1);
    }
}

TEST_F(PagerTest, CtrlQOnAFullPageStillWritesTheCharacterAtOnce) {
    line_count = 24;
    fake_terminal().keys = {KEY_CTRL_Q};
    fake_terminal().answers = {0x1E61};
    emit_text("x");
    EXPECT_EQ(prompts_shown(), 0);
    EXPECT_EQ(fake_terminal().text, "x");
    // The page is still full: the next line start stops again.
    fake_terminal().answers = {KEY_ENTER};
    emit_text("\n");
    EXPECT_EQ(prompts_shown(), 1);
}

TEST_F(PagerTest, PromptAttributesWhenNormalAndPromptAttributeAreEqual) {
    fake_terminal_reset(25, 0x70);
    normal_attr = 0x70;
    prompt_attr = 0x70;
    line_count = 24;
    fake_terminal().answers = {KEY_ENTER};
    emit_text("x");
    EXPECT_EQ(joined(seen_events()), "[key_ready][text:" + pager_prompt +
                                         "][attr:70][read_key][text:\r][clear_eol][attr:70][text:x]");
}

TEST_F(PagerTest, PromptIsDrawnAgainAfterAStopWhileItWaits) {
    line_count = 24;
    fake_terminal().events.clear();
    fake_terminal().answers = {KEY_RESUMED, KEY_SPACE};
    emit_text("x");
    EXPECT_EQ(joined(seen_events()), "[key_ready][attr:70][text:" + pager_prompt +
                                         "][attr:07][read_key][text:\r][clear_eol]" + prompt_shown_and_erased +
                                         "[text:x]");
    // The key that answers the prompt drawn again acts as usual.
    EXPECT_EQ(line_count, 23);
}

TEST_F(PagerTest, PageLengthFollowsScreenRows) {
    screen_rows = 50;
    fake_terminal_reset(50);
    EXPECT_EQ(lines_until_prompt(100), 49);
    // Each later page: the line that brought the prompt and 48 more.
    EXPECT_EQ(1 + lines_until_prompt(100), 49);
}

// Quitting ends the program with exit code 0; the child reports its
// events at exit.
void expect_quit_while_writing(const std::string& events) {
    EXPECT_EXIT(
        {
            std::atexit(dump_state_at_exit);
            emit_text("abc");
        },
        ::testing::ExitedWithCode(0), exactly(events));
}

TEST_F(PagerTest, QuitKeyWaitingAtALineStartEndsWithoutPrompt) {
    const uint16_t keys[] = {KEY_ESC, KEY_CTRL_C, KEY_CTRL_BREAK};
    for (uint16_t key : keys) {
        SCOPED_TRACE(testing::Message() << std::hex << key);
        fake_terminal_reset();
        line_count = 5;
        column = 0;
        fake_terminal().keys = {key};
        expect_quit_while_writing("[key_ready][read_key]{out:}{lines:5 column:0}");
    }
}

TEST_F(PagerTest, BreakAfterCtrlQEnds) {
    const uint16_t keys[] = {KEY_CTRL_C, KEY_CTRL_BREAK};
    for (uint16_t key : keys) {
        SCOPED_TRACE(testing::Message() << std::hex << key);
        fake_terminal_reset();
        fake_terminal().keys = {KEY_CTRL_Q};
        fake_terminal().answers = {key};
        expect_quit_while_writing("[key_ready][read_key][read_key]{out:}{lines:0 column:0}");
    }
}

TEST_F(PagerTest, QuitKeyAtThePromptErasesItAndEnds) {
    const uint16_t keys[] = {KEY_ESC, KEY_CTRL_C, KEY_CTRL_BREAK};
    for (uint16_t key : keys) {
        SCOPED_TRACE(testing::Message() << std::hex << key);
        fake_terminal_reset();
        line_count = 24;
        column = 0;
        fake_terminal().answers = {key};
        expect_quit_while_writing("[key_ready]" + prompt_shown_and_erased + "{out:}{lines:24 column:0}");
    }
}

}  // namespace
