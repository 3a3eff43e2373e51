// A redirected listing written as UTF-8 text: what a UTF-8 terminal would
// show, whatever the locale of the run, with LF line ends, and the columns
// counted as that terminal counts them.
#include "console/errors.h"
#include "console/output.h"
#include "console/text.h"
#include "tests/console/console_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8ListingTest : ConsoleTest {
    void SetUp() override {
        ConsoleTest::SetUp();
        // The run's own terminal takes no UTF-8: the listing must not
        // depend on it.
        text_set_utf8_for_test(false);
        use_listing_file();
        utf8_listing = true;
    }
    void TearDown() override {
        utf8_listing = false;
        ConsoleTest::TearDown();
    }
};

// Bytes that would ring, move the cursor or start a control sequence, a C1
// control written as UTF-8, and the console's own actions.
const std::string HOSTILE = "n\x1b[31m\x7f\x9b" "2J\xc2\x9b\xc2\x9d" "0;x\xc2\x9c\a\b\r\n.bin";
const std::string HOSTILE_SHOWN = "n←[31m⌂¢2J┬¢┬¥0;x┬£????.bin";

TEST_F(Utf8ListingTest, NamesAsAUtf8TerminalShowsThem) {
    struct Case {
        std::string name;
        std::string shown;
        size_t columns;
    };
    const Case cases[] = {
        {HOSTILE, HOSTILE_SHOWN, 27},
        {"caf\xC3\xA9", "caf\xC3\xA9", 4},
        {"e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9", 3},      // a combining accent
        {"\xE6\x97\xA5\xE6\x9C\xAC.bin", "日本.bin", 8},        // two columns each
        {"n\xFF\x85\xC3", "n\xC2\xA0\xC3\xA0├", 4},             // no UTF-8
        {"\xED\xA0\x80", "φá\xC3\x87", 3},                     // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_name(c.name.c_str()), c.shown) << c.name;
        EXPECT_EQ(shown_width(shown_name(c.name.c_str())), c.columns) << c.name;
    }
}

TEST_F(Utf8ListingTest, LinesEndInLineFeedsAndColumnsFollowTheCharacters) {
    write_direct_line(("Options in " + HOSTILE + " updated").c_str());
    emit_text("Changed bytes 0001-0002\r\n   0001:  ");
    emit_text(shown_name("\xE6\x97\xA5").c_str());
    EXPECT_EQ(column, 12);
    emit_glyph(0xC3);
    emit_glyph(0xA9);
    emit_glyph(0x00);
    emit_glyph(0x0D);
    EXPECT_EQ(column, 16);
    emit_text("\r\n");
    EXPECT_EQ(column, 0);
    emit_separator('_');
    EXPECT_EQ(read_stream(listing), "Options in " + HOSTILE_SHOWN + " updated\n" +
                                        "Changed bytes 0001-0002\n   0001:  日├⌐ ♪\n" +
                                        std::string(80, '_') + "\n");
    EXPECT_EQ(fake_terminal().text, "");
}

}  // namespace
