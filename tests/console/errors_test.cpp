// fatal_error and pair_error: what reaches the console and the listing, in
// which order, and how each one ends.
#include "console/errors.h"
#include "console/status.h"
#include "tests/console/console_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Each test starts with a status text on the line and an emptied event record, so the compared
// strings begin with the clearing that the error itself causes. fatal_error ends the process, so
// it runs in a death-test child whose output comes back through standard error. pair_error throws
// PairAbandoned instead, so its tests can look at the listing, the events and the counters
// directly afterwards.
struct ErrorsTest : ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        show_status("Comparing files a and b");
        fake_terminal().events.clear();
        fake_terminal().text.clear();
    }
};

// No shape:0607 follows: blanking the status line leaves the cursor hidden.
const std::string status_cleared = "[shape:2000][text:\r][clear_eol][text:\r]";
const std::string beep = "[speaker_off][delay:1][speaker_on:300][delay:100][speaker_off]";

TEST_F(ErrorsTest, FatalErrorOnTheScreenWithHint) {
    line_count = 4;
    column = 0;
    use_listing_file();
    to_screen = 1;  // the listing file must stay empty
    EXPECT_EXIT(
        {
            std::atexit(dump_state_at_exit);
            fatal_error("fewer than two file names specified", true);
        },
        ::testing::ExitedWithCode(1),
        exactly(status_cleared + beep +
                "[text:\r\nTALVO error: fewer than two file names specified\r\n"
                "\r\nTo learn about TALVO, type 'talvo ?'\r\n]"
                "{out:}{lines:4 column:0}"));
}

// The %s%d in the name must come out unchanged on both outputs, which would fail if the message
// were used as a format string.
TEST_F(ErrorsTest, FatalErrorWithRedirectedListingAddsTheLineToIt) {
    use_listing_file();
    // Leaves column at 3. The error follows "old" with no line end between them, and column is
    // still 3 at exit, so this line is not counted as emit_text would count it.
    emit_text("Compare files:\r\nold");
    EXPECT_EXIT(
        {
            std::atexit(dump_state_at_exit);
            fatal_error("no files match 100%s%d*.bin", false);
        },
        ::testing::ExitedWithCode(1),
        exactly(status_cleared + beep +
                "[text:\r\nTALVO error: no files match 100%s%d*.bin\r\n]"
                "{out:Compare files:\r\noldTALVO error: no files match 100%s%d*.bin\r\n}"
                "{lines:0 column:3}"));
}

TEST_F(ErrorsTest, FatalErrorOnStandardErrorConsoleStillShowsMessageAndHint) {
    // Without a terminal the status line is not written, the message is.
    fake_terminal().is_terminal = false;
    // The death test matches standard error, so the console text has to be echoed there.
    fake_terminal().echo_to_stderr = true;
    use_listing_file();
    EXPECT_EXIT(fatal_error("argument -q is invalid", true), ::testing::ExitedWithCode(1),
                exactly("\r\nTALVO error: argument -q is invalid\r\n"
                        "\r\nTo learn about TALVO, type 'talvo ?'\r\n"));
}

TEST_F(ErrorsTest, PairErrorGoesIntoTheRedirectedListingOnly) {
    use_listing_file();
    emit_text("x");
    EXPECT_THROW(pair_error("file b%s.bin wasn't found"), PairAbandoned);
    EXPECT_EQ(read_stream(listing), "xTALVO error: file b%s.bin wasn't found\r\n");
    // The console only lost its status text: no message, no beep.
    EXPECT_EQ(joined(fake_terminal().events), status_cleared);
    // The message's line end takes column back to 0; file mode leaves line_count alone.
    EXPECT_EQ(column, 0);
    EXPECT_EQ(line_count, 0);
}

TEST_F(ErrorsTest, PairErrorOnTheScreenPassesThroughThePager) {
    // A full page on 25 rows, so the message's first character brings the prompt.
    line_count = 24;
    fake_terminal().answers = {KEY_ENTER};
    EXPECT_THROW(pair_error("more than 32700 bytes in file big.bin"), PairAbandoned);
    // The first two CRs blank the status line; the one after the prompt erases it.
    EXPECT_EQ(fake_terminal().text,
              "\r\r" + pager_prompt + "\rTALVO error: more than 32700 bytes in file big.bin\r\n");
    EXPECT_EQ(prompts_shown(), 1);
    EXPECT_EQ(count_events("speaker_on:300"), 0);
    // Enter sets the count to 0, then the message's line end makes it 1.
    EXPECT_EQ(line_count, 1);
    EXPECT_EQ(column, 0);
}

}  // namespace
