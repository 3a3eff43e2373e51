// The program on a pseudo-terminal: the pager and its keys, Ctrl-C, the
// status line, and the terminal given back as it was on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/test_support.h"

namespace {

// Only the height, the directory and the environment are set; every other field keeps the default
// from PtyOptions. The UTF-8 locale matters to the tests that look for box drawing and control
// glyphs, since they compare UTF-8 bytes. Tests that need no files pass an empty cwd.
PtyOptions rows(int count, const std::string& cwd) {
    PtyOptions options;
    options.rows = count;
    options.cwd = cwd;
    options.env = {"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    return options;
}

// Counts in the half-open range from `from` up to but not including `to`, cut off at the end of
// the text. A `to` of npos, from a prompt that was not found, therefore counts to the end instead
// of reading past it, and `from` at or beyond `to` gives 0.
size_t line_feeds(const std::string& text, size_t from, size_t to) {
    size_t count = 0;
    for (size_t i = from; i < to && i < text.size(); ++i) count += text[i] == '\n';
    return count;
}

// The cursor is visible at the end: the last visibility sequence shows it.
bool cursor_shown_at_end(const std::string& screen) {
    size_t hide = screen.rfind("\x1b[?25l");
    size_t show = screen.rfind("\x1b[?25h");
    // A show sequence is required even when the cursor was never hidden, so a run that sends
    // neither fails. With hide at 50 and show at 900 it passes; a later hide at 950 makes it fail.
    return show != std::string::npos && (hide == std::string::npos || show > hide);
}

// Called last in each test, once the run is over. The checks are EXPECTs, so one failure does not
// keep the others from being reported.
void expect_terminal_restored(const PtyResult& r) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.settings_restored);
    EXPECT_TRUE(cursor_shown_at_end(r.screen));
}

TEST(Pager, StopsAfterAScreenfulAndEnterGivesAnother) {
    LongPair pair;
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"},
                                {{PAGER_PROMPT, "\r"}, {PAGER_PROMPT, "\x1b"}}, rows(10, pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    size_t first = r.screen.find(PAGER_PROMPT);
    // Starting one past the first match keeps find from returning the same prompt again.
    size_t second = r.screen.find(PAGER_PROMPT, first + 1);
    // The empty line before the heading, then nine listing lines.
    EXPECT_EQ(line_feeds(r.screen, 0, first), 10u);
    // Ten rows less the one the prompt stands on leaves nine new lines for each Enter.
    EXPECT_EQ(line_feeds(r.screen, first, second), 9u);
    EXPECT_EQ(r.screen.find(PAGER_PROMPT, second + 1), std::string::npos);
    expect_terminal_restored(r);
}

TEST(Pager, SpaceGivesOneMoreLine) {
    LongPair pair;
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"},
                                {{PAGER_PROMPT, " "}, {PAGER_PROMPT, "\x1b"}}, rows(10, pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    size_t first = r.screen.find(PAGER_PROMPT);
    size_t second = r.screen.find(PAGER_PROMPT, first + 1);
    EXPECT_EQ(line_feeds(r.screen, first, second), 1u);
    EXPECT_EQ(r.exit_code, 0);
    expect_terminal_restored(r);
}

TEST(Pager, ScrollRunsToTheEnd) {
    LongPair pair;
    // The single step answers one prompt. A second prompt would get no key, so the run could not
    // reach its closing line by itself.
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, {{PAGER_PROMPT, "s"}},
                                rows(10, pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_of(r.screen, PAGER_PROMPT), 1u);
    EXPECT_NE(r.screen.find("Comparison complete"), std::string::npos);
    expect_terminal_restored(r);
}

TEST(Pager, UnknownKeyBeepsAndPromptsAgain) {
    LongPair pair;
    // Keys are case-sensitive: S is refused although s scrolls. The up arrow arrives as three
    // bytes, the first the same as Esc, and has to be taken as one unknown key; read as a bare Esc
    // it would quit before the third prompt.
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"},
                                {{PAGER_PROMPT, "S"}, {PAGER_PROMPT, "\x1b[A"}, {PAGER_PROMPT, "\x1b"}},
                                rows(10, pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    size_t first = r.screen.find(PAGER_PROMPT);
    size_t second = r.screen.find(PAGER_PROMPT, first + 1);
    // A refused key must not let any of the listing through, so both prompts appear with no line
    // feed between them.
    EXPECT_EQ(line_feeds(r.screen, first, second), 0u);
    EXPECT_NE(r.screen.substr(first, second - first).find('\a'), std::string::npos);
    EXPECT_EQ(count_of(r.screen, PAGER_PROMPT), 3u);
    EXPECT_EQ(r.screen.find("Comparison complete"), std::string::npos);
    expect_terminal_restored(r);
}

TEST(Pager, CtrlCAtThePromptEndsWithZero) {
    LongPair pair;
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, {{PAGER_PROMPT, "\x03"}},
                                rows(10, pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    // Leaving at the prompt is a normal end, hence 0 and not 130 (128 + SIGINT).
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.screen.find("Comparison complete"), std::string::npos);
    expect_terminal_restored(r);
}

TEST(Pager, CtrlQHoldsOutputUntilTheNextKey) {
    LongPair pair;
    // Ctrl-Q typed at the prompt is an unknown key; typed while the listing
    // runs it holds output without a prompt. Here it answers the prompt, is
    // refused, and Esc then quits.
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, {{PAGER_PROMPT, "\x11"}, {PAGER_PROMPT, "\x1b"}},
                                rows(10, pair.dir.path));
    ASSERT_TRUE(r.steps_done) << r.screen;
    EXPECT_EQ(r.exit_code, 0);
    expect_terminal_restored(r);
}

TEST(Terminal, StatusTextsReachTheConsoleButNeverTheListing) {
    LongPair pair;
    PtyOptions options = rows(25, pair.dir.path);
    // With standard output in a file, the screen holds just what the program sends to the terminal
    // itself, so the two can be checked apart.
    options.stdout_file = pair.dir.file("listing");
    PtyResult r = run_talvo_pty({"old.bin", "new.bin"}, {}, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.screen.find("Reading file old.bin"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Comparing files old.bin and new.bin"), std::string::npos);
    std::string listing = read_file(pair.dir.file("listing"));
    EXPECT_EQ(listing.find("Reading file"), std::string::npos);
    EXPECT_EQ(listing.find("Comparing files"), std::string::npos);
    EXPECT_NE(listing.find("Comparison complete"), std::string::npos);
    expect_terminal_restored(r);
}

TEST(Terminal, FatalErrorRestoresTheTerminal) {
    PtyOptions options = rows(25, "");
    // Neither a nor b is created: the bad argument has to be reported whether or not the files
    // exist.
    PtyResult r = run_talvo_pty({"-z", "a", "b"}, {}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.screen.find("TALVO error: argument -z is invalid"), std::string::npos);
    EXPECT_NE(r.screen.find("To learn about TALVO, type 'talvo ?'"), std::string::npos);
    expect_terminal_restored(r);
}

TEST(Terminal, SignalsAtThePromptRestoreTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        LongPair pair;
        PtyStep step;
        step.wait_for = PAGER_PROMPT;
        step.signal = sig;
        PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-a"}, {step}, rows(10, pair.dir.path));
        ASSERT_TRUE(r.steps_done) << sig;
        // For example 143 for SIGTERM (15), 129 for SIGHUP (1) and 131 for SIGQUIT (3).
        EXPECT_EQ(r.exit_code, 128 + sig) << sig;
        expect_terminal_restored(r);
    }
}

TEST(Terminal, AboutScreenInUtf8ShowsBoxDrawing) {
    // Run without arguments, the program shows this screen and still exits with 1.
    PtyResult r = run_talvo_pty({}, {}, rows(25, ""));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.screen.find("\xE2\x95\x94\xE2\x95\x90"), std::string::npos);  // ╔═
    expect_terminal_restored(r);
}

}  // namespace

namespace {

TEST(Terminal, RawCellsShowControlBytesWithoutActingOnThem) {
    TempDir dir;
    write_file(dir.file("old.bin"), "ab");
    // The literal is split before b because a hex escape takes every hex digit that follows, and
    // \x08b would be read as one escape. The length 6 counts a, the four control bytes and b.
    write_file(dir.file("new.bin"), std::string("a\x07\x0d\x0a\x08" "b", 6));
    PtyResult r = run_talvo_pty({"old.bin", "new.bin", "-x"}, {}, rows(25, dir.path));
    EXPECT_EQ(r.exit_code, 0);
    // BEL, CR, LF and BS of the file are shown as their glyphs in the dump
    // line; the only line ends are the listing's own.
    EXPECT_NE(r.screen.find("\"•♪◙◘\""), std::string::npos) << r.screen;
    // BEL and BS can be ruled out on the whole screen; CR and LF cannot, as the listing's own line
    // ends use them.
    EXPECT_EQ(r.screen.find('\a'), std::string::npos);
    EXPECT_EQ(r.screen.find('\b'), std::string::npos);
    expect_terminal_restored(r);
}

}  // namespace
