// The option summary and the about and usage screens.
#include "tests/options/options_fixture.h"

#include <algorithm>

namespace {

// Each vector must hold four values in the order a, s, x, c. std::copy checks nothing: a longer
// one would run past the array and a shorter one would leave old values behind.
void set_record(OptionRecord& record, std::vector<int16_t> screen, std::vector<int16_t> file) {
    std::copy(screen.begin(), screen.end(), record.screen_values);
    std::copy(file.begin(), file.end(), record.file_values);
}

using FormatOptions = OptionsTest;

TEST_F(FormatOptions, SummaryUsesTheCommandLineLettersAndSuffixes) {
    struct Case {
        std::vector<int16_t> screen;  // a, s, x, c
        std::vector<int16_t> file;
        const char* summary;
    };
    // Options that are 0 for both targets are left out, equal ones share an entry without a
    // suffix, and different ones get an "s" entry before an "f" entry. In the first row a is 1 and
    // 1, giving "-a"; s is skipped; x is 1 and 0, giving "-xs"; c is 2 and 5, giving "-cs2 -cf5".
    // Each entry ends in a space, the last included.
    const Case cases[] = {
        {{1, 0, 1, 2}, {1, 0, 0, 5}, "-a -xs -cs2 -cf5 "},
        {{0, 0, 1, 0}, {0, 0, 1, 0}, "-x "},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, ""},
        {{0, 0, 0, 1}, {0, 0, 0, 4}, "-cs1 -cf4 "},
        {{0, 0, 0, 4}, {0, 0, 0, 4}, "-c4 "},
        {{0, 0, 0, 0}, {0, 0, 0, 3}, "-cf3 "},
        {{0, 0, 0, 100}, {0, 0, 0, 0}, "-cs100 "},
        {{0, 1, 0, 0}, {1, 0, 1, 0}, "-af -ss -xf "},
        // Only on or off is shown for a, s and x.
        {{7, 7, 7, 0}, {9, 9, 9, 0}, "-a -s -x "},
        // The longest summary of any 16-bit values.
        {{1, 1, 1, 32767}, {0, 0, 0, 32766}, "-as -ss -xs -cs32767 -cf32766 "},
    };
    for (const Case& c : cases) {
        set_record(working_options, c.screen, c.file);
        EXPECT_EQ(summary_of_working(), c.summary);
    }
}

// The first call sees the working record as the fixture left it and must add nothing; the second
// must append behind the existing text, not replace it.
TEST_F(FormatOptions, AppendsToTheText) {
    std::string text = "Options are: ";
    format_options(text);
    set_record(working_options, {0, 0, 1, 0}, {0, 0, 1, 0});
    format_options(text);
    EXPECT_EQ(text, "Options are: -x ");
}

// The screen's lines, each without its CR LF, and whether every line but
// the last ended in CR LF.
std::vector<std::string> split_lines(const std::string& text, bool* all_ended) {
    std::vector<std::string> lines;
    *all_ended = true;
    // For "A\r\nB" this yields A and B with all_ended false; for "A\r\nB\r\n" it yields the same
    // two lines with all_ended true. A closing CR LF adds no empty line, and a lone CR or LF stays
    // inside its line.
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            *all_ended = false;
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string inner(const std::string& text) {
    // The left border counts towards the 78, so the text gets 77 columns and the finished line is
    // 79 bytes. Text longer than 77 would be cut without notice.
    std::string line = "\xBA" + text;
    line.resize(78, ' ');
    return line + "\xBA";
}

const std::string top_border = "\xC9" + std::string(77, '\xCD') + "\xBB";
const std::string bottom_border = "\xC8" + std::string(77, '\xCD') + "\xBC";
// The parts add up to the box's inner width: 29 spaces, 17 characters of text and 31 spaces make
// 77.
const std::string version_inner =
    "\xBA" + std::string(29, ' ') + "TALVO version 1.2" + std::string(31, ' ') + "\xBA";

using InfoScreens = OptionsTest;

TEST_F(InfoScreens, UsageScreenRedirectedIsNineteenLinesWithTheDefaults) {
    to_screen = 0;
    show_info_screen(1);
    bool all_ended = false;
    const std::vector<std::string> lines = split_lines(captured(), &all_ended);
    EXPECT_TRUE(all_ended) << "every line, the last included, ends in CR LF";
    // The summary's closing space can't be seen in the "Default options" line because it merges
    // with the padding that inner() adds.
    const std::vector<std::string> expected = {
        top_border,
        version_inner,
        inner(""),
        inner("  TALVO lists the differences between two binary files.  Files containing"),
        inner("  up to 32,700 bytes can be compared.  Invoke via:"),
        inner("       talvo  file1  file2  options"),
        inner("  Use wildcards in file names to do multiple comparisons.  Options are:"),
        inner("     -a      list all bytes (whether different or the same)"),
        inner("     -s      list only bytes that are the same"),
        inner("     -c<n>   show context for changes - list up to <n> unchanged bytes as"),
        inner("             changed when that's clearer - default <n> is 1"),
        inner("     -x      show extended ASCII characters"),
        inner("     -u      update default options, -u- clears old defaults first"),
        inner("     >file3  put difference listing in file file3"),
        inner(""),
        inner("  Use minus to turn off an option (e.g. -c-).  Use \"s\" after an option to"),
        inner("     control output to the screen (e.g. -cs2), and \"f\" for output to a file."),
        inner("  Default options are: -x"),
        bottom_border,
    };
    EXPECT_EQ(lines, expected);
    // With to_screen at 0 the screen must go to the captured output alone, with nothing reaching
    // the terminal.
    EXPECT_EQ(fake_terminal().text, "");
    // The defaults are rendered from a copy of the stored record.
    EXPECT_EQ(std::memcmp(&working_options, &stored_defaults, sizeof working_options), 0);
}

// Only stored_defaults is changed, so the line can be right only if show_info_screen() takes its
// values from there.
TEST_F(InfoScreens, UsageScreenDefaultLineFollowsTheStoredValues) {
    struct Case {
        std::vector<int16_t> screen;
        std::vector<int16_t> file;
        const char* line;
    };
    const Case cases[] = {
        {{0, 1, 1, 3}, {0, 0, 1, 3}, "  Default options are: -ss -x -c3"},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, "  Default options are:"},
        {{1, 0, 1, 0}, {1, 0, 1, 0}, "  Default options are: -a -x"},
        {{1, 1, 1, 32767}, {0, 0, 0, 32766},
         "  Default options are: -as -ss -xs -cs32767 -cf32766"},
        // Shown after longer ones: nothing of them is left on the line.
        {{0, 0, 1, 0}, {0, 0, 0, 0}, "  Default options are: -xs"},
    };
    to_screen = 0;
    for (const Case& c : cases) {
        set_record(stored_defaults, c.screen, c.file);
        // The capture must be emptied for each case, or the earlier screens would be counted among
        // the 19 lines.
        clear_capture();
        show_info_screen(1);
        bool all_ended = false;
        const std::vector<std::string> lines = split_lines(captured(), &all_ended);
        // This has to stop the test on a wrong count, since lines[17], the one just above the
        // bottom border, is read next.
        ASSERT_EQ(lines.size(), 19u);
        EXPECT_EQ(lines[17], inner(c.line));
        EXPECT_EQ(lines[1], version_inner);
    }
}

TEST_F(InfoScreens, AboutScreenIsABoxWithTheVersionLineAndClosingLines) {
    to_screen = 0;
    show_info_screen(0);
    bool all_ended = false;
    const std::vector<std::string> lines = split_lines(captured(), &all_ended);
    EXPECT_TRUE(all_ended);
    // Five lines are checked from the top and three from the bottom; with at least eight the two
    // groups can't overlap and n - 3 can't wrap. The text between them is checked only for its
    // frame.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines.front(), top_border);
    EXPECT_EQ(lines[1], version_inner);
    EXPECT_EQ(lines[2], inner(""));
    EXPECT_EQ(lines[3],
              inner(" TALVO is a file comparison utility that lists the differences between two"));
    EXPECT_EQ(lines[4], inner(" binary files."));
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 3],
              inner(" To learn how to use TALVO, type \"talvo '?'\".  To display the manual, type"));
    EXPECT_EQ(lines[n - 2], inner(" \"man talvo\"."));
    EXPECT_EQ(lines[n - 1], bottom_border);
    for (size_t i = 1; i + 1 < n; ++i) {
        // A fatal check, because front() and back() must not be called on an empty line.
        ASSERT_EQ(lines[i].size(), 79u) << "line " << i + 1;
        EXPECT_EQ(lines[i].front(), '\xBA');
        EXPECT_EQ(lines[i].back(), '\xBA');
    }
    EXPECT_EQ(fake_terminal().text, "");
}

TEST_F(InfoScreens, OnTheConsoleTheScreenIsWrittenAtTheCursor) {
    struct Case {
        int selector;
        int rows;
        bool cleared;
    };
    // The cases fix the behaviour at 24 and 25 rows and at 43 and 50, but not the exact height at
    // which clearing stops.
    const Case cases[] = {
        {0, 25, true},  {0, 24, true},   // the about screen on a small console
        {0, 43, false}, {0, 50, false},  // written below what a tall console shows
        {1, 25, false}, {1, 50, false},  // the usage screen never clears
    };
    to_screen = 1;
    // Both screens are first captured as redirected text, which then serves as the reference for
    // the console runs.
    std::string redirected[2];
    for (int selector : {0, 1}) {
        to_screen = 0;
        clear_capture();
        show_info_screen(selector);
        redirected[selector] = captured();
    }
    to_screen = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector << " rows " << c.rows);
        fake_terminal_reset(c.rows);
        // The fake terminal's height and the program's own screen_rows are separate and must be
        // given the same number of rows.
        screen_rows = static_cast<int16_t>(c.rows);
        clear_capture();
        show_info_screen(c.selector);
        const std::vector<std::string>& events = fake_terminal().events;
        const bool cleared = !events.empty() && events.front() == "clear_screen";
        EXPECT_EQ(cleared, c.cleared);
        // The check on the first event shows that clearing comes before any output; the count
        // shows that it isn't repeated later.
        EXPECT_EQ(std::count(events.begin(), events.end(), "clear_screen"), c.cleared ? 1 : 0);
        // The same bytes as redirected, without the line end after the
        // bottom border.
        const std::string& file_text = redirected[c.selector];
        EXPECT_EQ(fake_terminal().text, file_text.substr(0, file_text.size() - 2));
        EXPECT_EQ(captured(), "");
    }
}

}  // namespace
