// The run reports: the text of each difference between two matched runs,
// the Unchanged reports of options a and s, and what is accepted.
#include <string>
#include <vector>

#include "tests/report/report_fixture.h"

namespace {

// Feeds hand-made sequences of matched runs to report_run and compares the listing with the
// expected text, with no real comparison of the files involved. Each call gives the 1-based start
// of a run in both files and its length. What lies between last_match1 or last_match2 and the new
// start is the unmatched stretch, so a difference is printed only when the run after it arrives.
// Most sequences that leave bytes after the last run end with a zero-length call one past both
// counts. The globals last_match1, last_match2 and differences_found carry over between calls,
// hence the reset call that run_calls makes first.
struct Call {
    int start1;
    int start2;
    int length;
};

struct ReportRunTest : ReportFixture {
    void run_calls(const std::vector<Call>& calls) {
        report_run(0, 0, -1);
        for (const Call& call : calls) report_run(call.start1, call.start2, call.length);
    }
};

// After the run {1, 1, 2} both last matches are 2. The run {5, 6, 4} then leaves positions 3-4 of
// the first file and 3-5 of the second unmatched, printed as offsets 0002-0003 and a dump from
// 0002. It moves the last matches to 8 and 9, so the closing call {9, 10, 0} finds both gaps empty
// and adds no report.
TEST_F(ReportRunTest, TwoBytesChangedIntoThree) {
    open_pair("ABCDEFGH", "ABXYZEFGH");
    run_calls({{1, 1, 2}, {5, 6, 4}, {9, 10, 0}});
    EXPECT_EQ(output(), "\r\nChanged bytes 0002-0003\r\n" + dump_line("0002", " 4344", "CD") +
                            "To\r\n" + dump_line("0002", " 58595A", "XYZ"));
    EXPECT_EQ(differences_found, 1);
    EXPECT_EQ(last_match1, 8);
    EXPECT_EQ(last_match2, 9);
}

// One row of the table below: the name appears in a failure message through SCOPED_TRACE, and each
// row must yield exactly one difference.
struct ReportCase {
    const char* name;
    std::string bytes1;
    std::string bytes2;
    std::vector<Call> calls;
    std::string expected;
};

// Sixteen bytes ahead of the difference put it at offset 0010h.
const std::string lead = "0123456789abcdef";

// The kind of heading follows from which gap is empty. In "insertion in the middle" the run {3, 5,
// 2} after last matches 2 and 2 leaves nothing in the first file and positions 3-4 in the second,
// so the heading names offset 0001, the first file's byte before the gap, while the dump starts at
// 0002 in the second file. With no byte before the gap the heading says "before byte 0000". A tail
// such as "deleted at the end" is reported by the zero-length call alone.
TEST_F(ReportRunTest, HeadingsAndRanges) {
    const std::vector<ReportCase> cases = {
        {"insertion before the first byte", "BC", "ABC", {{1, 2, 2}, {3, 4, 0}},
         "\r\nInserted before byte 0000\r\n" + dump_line("0000", " 41", "A")},
        {"insertion after the last byte", "aaa", "aaaa", {{1, 1, 3}, {4, 5, 0}},
         "\r\nInserted after byte 0002\r\n" + dump_line("0003", " 61", "a")},
        {"insertion in the middle", "abyz", "abXXyz", {{1, 1, 2}, {3, 5, 2}, {5, 7, 0}},
         "\r\nInserted after byte 0001\r\n" + dump_line("0002", " 5858", "XX")},
        {"one deleted byte", lead + "X" + "tail", lead + "tail", {{1, 1, 16}, {18, 17, 4}, {22, 21, 0}},
         "\r\nDeleted byte 0010\r\n" + dump_line("0010", " 58", "X")},
        {"two deleted bytes", lead + "XY" + "tail", lead + "tail", {{1, 1, 16}, {19, 17, 4}, {23, 21, 0}},
         "\r\nDeleted bytes 0010-0011\r\n" + dump_line("0010", " 5859", "XY")},
        {"deleted at the end", "abcd", "ab", {{1, 1, 2}, {5, 3, 0}},
         "\r\nDeleted bytes 0002-0003\r\n" + dump_line("0002", " 6364", "cd")},
        {"one byte changed into two", "aXb", "aYZb", {{1, 1, 1}, {3, 4, 1}, {4, 5, 0}},
         "\r\nChanged byte 0001\r\n" + dump_line("0001", " 58", "X") + "To\r\n" +
             dump_line("0001", " 595A", "YZ")},
        {"the whole file changed", "ab", "xyz", {{3, 4, 0}},
         "\r\nChanged bytes 0000-0001\r\n" + dump_line("0000", " 6162", "ab") + "To\r\n" +
             dump_line("0000", " 78797A", "xyz")},
        {"an empty first file", "", "new", {{1, 4, 0}},
         "\r\nInserted before byte 0000\r\n" + dump_line("0000", " 6E6577", "new")},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows run inside one test body, so the fixture is taken down and set up again by
        // hand. This gives each row an empty listing and a zero differences_found; otherwise the
        // output of earlier rows would pile up. The calls stay balanced with the framework's own
        // SetUp before and TearDown after the body.
        TearDown();
        SetUp();
        open_pair(c.bytes1, c.bytes2);
        run_calls(c.calls);
        EXPECT_EQ(output(), c.expected);
        EXPECT_EQ(differences_found, 1);
    }
}

// The single run starts at 1 and covers all four bytes, so there is no gap before it and, without
// option a or s, nothing to print.
TEST_F(ReportRunTest, MatchedRunsAloneReportNothing) {
    open_pair("same", "same");
    run_calls({{1, 1, 4}});
    EXPECT_EQ(output(), "");
    EXPECT_EQ(differences_found, 0);
}

// A zero-length call short of the end of both files is refused: it neither
// prints nor moves, so its unmatched bytes go into the next report.
TEST_F(ReportRunTest, ZeroLengthCallShortOfTheEndsWaitsForTheNextRun) {
    open_pair("aXYbc", "aPQbc");
    report_run(0, 0, -1);
    report_run(1, 1, 1);
    // Both counts are 5, so only {6, 6, 0} would stand at the ends.
    report_run(3, 3, 0);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(last_match1, 1);
    EXPECT_EQ(differences_found, 0);
    report_run(4, 4, 2);
    EXPECT_EQ(output(), "\r\nChanged bytes 0001-0002\r\n" + dump_line("0001", " 5859", "XY") +
                            "To\r\n" + dump_line("0001", " 5051", "PQ"));
}

TEST_F(ReportRunTest, ResetCallForgetsThePreviousPair) {
    open_pair("abc", "abc");
    // Stale values beyond the three-byte files make the effect of the reset visible.
    last_match1 = 7;
    last_match2 = 9;
    report_run(0, 0, -1);
    EXPECT_EQ(last_match1, 0);
    EXPECT_EQ(last_match2, 0);
    EXPECT_EQ(output(), "");
}

// One call can print two reports: {3, 3, 2} first gives the change in the gap before it, then its
// own run as unchanged. That run reaches the end of both files, so no closing call is needed.
TEST_F(ReportRunTest, OptionAShowsChangesAndUnchangedRuns) {
    set_options(1, 0, 0, 0);
    open_pair("aXbc", "aYbc");
    run_calls({{1, 1, 1}, {3, 3, 2}});
    EXPECT_EQ(output(), "\r\nUnchanged byte 0000\r\n" + dump_line("0000", " 61", "a") +
                            "\r\nChanged byte 0001\r\n" + dump_line("0001", " 58", "X") + "To\r\n" +
                            dump_line("0001", " 59", "Y") + "\r\nUnchanged bytes 0002-0003\r\n" +
                            dump_line("0002", " 6263", "bc"));
    EXPECT_EQ(differences_found, 1);
}

// The change is left out of the listing but still counted. The run "bc" stands at offset 2 in the
// first file and 3 in the second; the heading and the dump both use the first file's offset. The
// closing zero-length call must not add an empty Unchanged report.
TEST_F(ReportRunTest, OptionSShowsOnlyUnchangedRunsButStillFindsDifferences) {
    set_options(0, 1, 0, 0);
    open_pair("aXbc", "aYZbc");
    run_calls({{1, 1, 1}, {3, 4, 2}, {5, 6, 0}});
    EXPECT_EQ(output(), "\r\nUnchanged byte 0000\r\n" + dump_line("0000", " 61", "a") +
                            "\r\nUnchanged bytes 0002-0003\r\n" + dump_line("0002", " 6263", "bc"));
    EXPECT_EQ(differences_found, 1);
}

// Eighteen bytes end at offset 0011h. The dump breaks after sixteen, yet both lines stand under a
// single heading.
TEST_F(ReportRunTest, OptionAOnIdenticalFilesShowsTheWholeFileOnce) {
    set_options(1, 0, 0, 0);
    open_pair("0123456789abcdefXY", "0123456789abcdefXY");
    run_calls({{1, 1, 18}});
    EXPECT_EQ(output(), "\r\nUnchanged bytes 0000-0011\r\n" +
                            dump_line("0000", " 30313233 34353637 38396162 63646566",
                                      "0123456789abcdef") +
                            dump_line("0010", " 5859", "XY"));
    EXPECT_EQ(differences_found, 0);
}

// The options are those of the current target: the screen values do not
// apply to a redirected listing.
TEST_F(ReportRunTest, OptionsOfTheOtherTargetDoNotApply) {
    // Set directly, because set_options would give both targets the same value. The fixture leaves
    // to_screen at 0, so the file values, all zero, must decide.
    working_options.screen_values[OPTION_S] = 1;
    open_pair("aXb", "aYb");
    run_calls({{1, 1, 1}, {3, 3, 1}});
    EXPECT_EQ(output(), "\r\nChanged byte 0001\r\n" + dump_line("0001", " 58", "X") + "To\r\n" +
                            dump_line("0001", " 59", "Y"));
}

// On the screen the status line is cleared before the report is written and
// shows the pair again afterwards; none of it reaches redirected output.
TEST_F(ReportRunTest, ScreenReportClearsAndRestoresTheStatusLine) {
    to_screen = 1;
    open_pair("XYb", "PQb");
    show_status("Comparing files one.bin and two.bin");
    // Drops the first showing of the status text from the record, so that any later occurrence
    // must come from the report itself.
    fake_terminal_reset();
    run_calls({{3, 3, 1}});
    const std::string& text = fake_terminal().text;
    size_t report = text.find("\nChanged bytes 0000-0001\r\n");
    ASSERT_NE(report, std::string::npos) << text;
    size_t restored = text.rfind("Comparing files one.bin and two.bin\r");
    ASSERT_NE(restored, std::string::npos) << text;
    EXPECT_GT(restored, report);
    // The first and the last occurrence being the same proves that the text was written just once,
    // after the report.
    EXPECT_EQ(text.find("Comparing files"), restored) << "the status text stood among the report lines";
    const std::vector<std::string>& events = fake_terminal().events;
    // The size of the list stands for "not found": if no clear_eol comes before the report text,
    // clear stays larger than i and the check below fails.
    size_t clear = events.size();
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == "clear_eol" && clear == events.size()) clear = i;
        if (events[i].find("Changed") != std::string::npos) {
            EXPECT_LT(clear, i) << "the status line was not cleared before the report";
            break;
        }
    }
    EXPECT_EQ(output(), "");
}

}  // namespace
